/*
 * Tests TailShaper's per-sample gain against a reference that applies the two-envelope gain law
 * directly with std::pow. It also covers the shaper's coefficients at 48 kHz and its behaviour on
 * zero amount, steady level, a decaying tail, reset and mono input. Helpers build a prepared
 * shaper, a held-then-silent signal, and a trace of state[0].gain taken after each single-sample
 * call. The reference reads the prepared shaper's own coefficients, so it checks the law and not
 * how those coefficients are derived; CoefficientsAt48kHz pins them separately.
 */
#include "TailShaper.h"

#include "DrumLikeSignal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

TailShaper preparedShaper()
{
    TailShaper shaper;
    shaper.prepare (sampleRate);
    return shaper;
}

/** A held level, then silence: the tail that the shaper shortens. */
std::vector<float> hitThenSilence (int heldSamples, int silentSamples, float level)
{
    // The vector starts zeroed, so only the first heldSamples are overwritten; hitThenSilence
    // (480, 4800, 0.5f) gives 5280 samples with the first 480 at 0.5.
    std::vector<float> samples ((size_t)(heldSamples + silentSamples), 0.0f);
    std::fill (samples.begin(), samples.begin() + heldSamples, level);
    return samples;
}

/** Processes one sample at a time and returns the gain after each. */
std::vector<float> gainTrace (TailShaper& shaper, std::vector<float> samples, float amount)
{
    std::vector<float> gains;

    for (auto& sample : samples)
    {
        // A one-channel pointer array over a single sample makes each process call one sample
        // long, so the gain can be read between samples.
        float* channels[]{&sample};
        shaper.process (channels, 1, 1, amount);
        gains.push_back (shaper.state[0].gain);
    }

    return gains;
}

bool sameState (const TailChannelState& a, const TailChannelState& b)
{
    return a.env1 == b.env1 && a.env2 == b.env2 && a.gain == b.gain;
}

/** The gain law as written, sample by sample, with the library's pow. */
std::vector<float> referenceTail (const TailShaper& prepared, std::vector<float> samples, float amount)
{
    // Starts from a default state, as a freshly prepared shaper does; prepared is const, so its
    // own state is left as it was.
    auto s = TailChannelState{};
    const auto exponent = (float)(0.1333 * amount);
    // At amount 1 the exponent is 0.1333 and the floor is 10^(-5.11/20), about 0.5553; both shrink
    // toward no effect as amount falls.
    const auto floorGain = (float)std::pow (10.0, -5.11 * amount / 20.0);

    for (auto& x : samples)
    {
        const auto a = std::abs (x);
        // Each envelope is a one-pole follower, new = (1 - k)·|x| + k·old, using the attack
        // coefficient while the input rises above it and the release coefficient otherwise.
        auto k = a > s.env1 ? prepared.env1Attack : prepared.env1Release;
        s.env1 = (1.0f - k) * a + k * s.env1;
        k = a > s.env2 ? prepared.env2Attack : prepared.env2Release;
        s.env2 = (1.0f - k) * a + k * s.env2;
        // The fast-over-slow ratio is capped at 1, so the gain only cuts; the 1e-12 terms make
        // silence give (1e-12)/(1e-12) = 1 and not 0/0.
        const auto p = std::pow (std::min (1.0f, (s.env1 + 1.0e-12f) / (s.env2 + 1.0e-12f)), exponent);
        const auto target = p > floorGain ? p : floorGain;
        // The target is smoothed by one more one-pole, and this smoothed gain is what multiplies
        // the sample.
        s.gain = (1.0f - prepared.gainSmoothing) * target + prepared.gainSmoothing * s.gain;
        x *= s.gain;
    }

    return samples;
}
} // namespace

// The shaper takes its power from FastMath; its result must stay within 1e-5 of the plain law.
TEST (TailShaper, MatchesThePlainGainLawOnDrumsInAnyBlockSize)
{
    const auto left = drumLikeSignal (96000, 3), right = drumLikeSignal (96000, 4);

    for (auto amount : {1.0f, 0.5f, 0.001f})
    {
        auto shaper = preparedShaper();
        const auto expectedLeft = referenceTail (shaper, left, amount);
        const auto expectedRight = referenceTail (shaper, right, amount);

        auto outLeft = left, outRight = right;
        // Block sizes cycle through these six, so state carried across calls of varying length
        // must agree with the one-sample-at-a-time reference.
        const int blockSizes[]{1, 63, 64, 65, 512, 1000};

        for (int start = 0, b = 0; start < (int)left.size(); ++b)
        {
            // The last block is clipped to the samples left.
            const auto length = std::min (blockSizes[b % 6], (int)left.size() - start);
            float* channels[]{outLeft.data() + start, outRight.data() + start};
            shaper.process (channels, 2, length, amount);
            start += length;
        }

        for (size_t n = 0; n < left.size(); ++n)
        {
            // The tolerance is relative, so wherever the expected sample is exactly zero the
            // output must be zero too.
            ASSERT_NEAR (outLeft[n], expectedLeft[n], 1.0e-5f * std::abs (expectedLeft[n])) << "amount " << amount << ", sample " << n;
            ASSERT_NEAR (outRight[n], expectedRight[n], 1.0e-5f * std::abs (expectedRight[n])) << "amount " << amount << ", sample " << n;
        }
    }
}

TEST (TailShaper, CoefficientsAt48kHz)
{
    const auto shaper = preparedShaper();

    EXPECT_NEAR (shaper.env1Attack, 0.969203f, 1.0e-6f);
    EXPECT_NEAR (shaper.env1Release, 0.999428f, 1.0e-6f);
    EXPECT_NEAR (shaper.env2Attack, 0.958540f, 1.0e-6f);
    EXPECT_NEAR (shaper.env2Release, 0.999894f, 1.0e-6f);
    EXPECT_NEAR (shaper.gainSmoothing, 0.795378f, 1.0e-6f);
}

TEST (TailShaper, ZeroAmountChangesNothing)
{
    for (auto amount : {0.0f, 1.0e-4f})
    {
        auto shaper = preparedShaper();
        // Primes state[0] with a hit at full amount, so an unchanged state afterwards shows that
        // the near-zero amount skipped the update.
        gainTrace (shaper, hitThenSilence (480, 4800, 0.5f), 1.0f);
        const auto before = shaper.state[0];

        const auto input = hitThenSilence (480, 4800, 0.8f);
        auto samples = input;
        float* channels[]{samples.data()};
        shaper.process (channels, 1, (int)samples.size(), amount);

        EXPECT_EQ (samples, input);
        EXPECT_TRUE (sameState (shaper.state[0], before));
    }
}

TEST (TailShaper, ConstantLevelSettlesAtUnity)
{
    for (auto level : {0.001f, 0.3f, 1.0f})
    {
        auto shaper = preparedShaper();
        // One second at a constant level lets both envelopes converge to it, so the ratio and then
        // the gain approach 1.
        auto samples = std::vector<float> ((size_t)sampleRate, level);
        float* channels[]{samples.data()};
        shaper.process (channels, 1, (int)samples.size(), 1.0f);

        // Single-precision smoothing stalls a few ulps short of 1 (about -3e-6 dB at most).
        SCOPED_TRACE (testing::Message() << "level " << level);
        EXPECT_NEAR (shaper.state[0].gain, 1.0f, 5.0e-7f);
        EXPECT_NEAR (samples.back(), level, 5.0e-7f * level);
    }
}

TEST (TailShaper, DecayingTailIsCutDownToTheFloor)
{
    for (auto amount : {1.0f, 0.5f})
    {
        auto shaper = preparedShaper();
        const auto gains = gainTrace (shaper, hitThenSilence (2400, 48000, 0.8f), amount);
        const auto lowestGain = *std::min_element (gains.begin(), gains.end());
        const auto floorGain = std::pow (10.0f, -5.11f * amount / 20.0f); // 0.5553 at amount 1

        SCOPED_TRACE (testing::Message() << "amount " << amount);
        // The gain may not dip under the floor beyond rounding, and it must actually reach it
        // within 1e-4.
        EXPECT_GE (lowestGain, floorGain * (1.0f - 1.0e-6f));
        EXPECT_NEAR (lowestGain, floorGain, 1.0e-4f);
        EXPECT_LT (gains[2400 + 2400], 0.95f); // falling 50 ms into the tail
    }
}

TEST (TailShaper, SilenceAfterResetKeepsUnityGain)
{
    auto shaper = preparedShaper();
    // Drives the gain well below 1 first, so the all-1 trace after reset shows the envelopes and
    // gain were restored and not carried over.
    gainTrace (shaper, hitThenSilence (2400, 4800, 0.8f), 1.0f);
    ASSERT_LT (shaper.state[0].gain, 0.9f);
    shaper.reset();

    const auto gains = gainTrace (shaper, std::vector<float> (4800, 0.0f), 1.0f);

    EXPECT_TRUE (std::all_of (gains.begin(), gains.end(), [] (float g)
                              { return g == 1.0f; }));
}

TEST (TailShaper, MonoLeavesTheSecondChannelAlone)
{
    auto shaper = preparedShaper();
    const auto input = hitThenSilence (2400, 4800, 0.8f);
    auto left = input, right = input;
    float* channels[]{left.data(), right.data()};
    // Passes two pointers but a channel count of 1: only the left channel may change, and state[1]
    // must stay default.
    shaper.process (channels, 1, (int)input.size(), 1.0f);

    EXPECT_NE (left, input);
    EXPECT_EQ (right, input);
    EXPECT_TRUE (sameState (shaper.state[1], TailChannelState{}));
}
