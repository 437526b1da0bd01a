/*
 * Checks the punch shaper against a sample-by-sample reference of its gain law. The law follows a
 * fast and a slow envelope and lifts the gain while the fast one exceeds the slow one, reaching a
 * boost of 10^0.3 (about 6 dB) at a 12 dB difference. Further tests cover independence from block
 * size, the bypass at tiny amounts, settling to unity on steady input, the bounds of the lift on a
 * step, and the limit of two channels. Each test prepares a fresh shaper and reads its
 * coefficients and per-channel state directly.
 */
#include "PunchShaper.h"

#include "DrumLikeSignal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

// The pointers are taken after the vectors are moved in, so they stay valid as long as the vectors
// are not resized.
struct StereoBlock
{
    std::vector<float> left, right;
    float* channels[2]{nullptr, nullptr};

    StereoBlock (std::vector<float> leftSamples, std::vector<float> rightSamples)
        : left (std::move (leftSamples)), right (std::move (rightSamples))
    {
        channels[0] = left.data();
        channels[1] = right.data();
    }
};

/** Silence, then a constant level: the step that the shaper should lift. */
std::vector<float> step (int silentSamples, int loudSamples, float level)
{
    // For example, step (10, 200, 0.5f) gives 10 zeros followed by 200 samples of 0.5.
    std::vector<float> samples ((size_t)(silentSamples + loudSamples), 0.0f);
    std::fill (samples.begin() + silentSamples, samples.end(), level);
    return samples;
}

bool sameState (const PunchChannelState& a, const PunchChannelState& b)
{
    // Exact equality: a bypassed run must leave every field bit for bit where it was.
    return a.fastEnvelope == b.fastEnvelope && a.slowEnvelope == b.slowEnvelope && a.gain == b.gain;
}

/** The gain law as written, sample by sample, with the library's log10. */
std::vector<float> referencePunch (const PunchShaper& prepared, std::vector<float> samples, float amount)
{
    // Starts from a default-constructed state, and each test compares it against a freshly
    // prepared shaper.
    auto s = PunchChannelState{};
    // 10^0.3 is about 1.9953, the gain reached at full amount with the ratio fully clamped.
    const auto boost = (float)std::pow (10.0, 0.3);

    for (auto& x : samples)
    {
        const auto a = std::abs (x);
        // The attack coefficient applies while the level is above the envelope and the release
        // coefficient otherwise; each one weights the old envelope value.
        auto coef = a > s.fastEnvelope ? prepared.fastAttack : prepared.fastRelease;
        s.fastEnvelope = (1.0f - coef) * a + coef * s.fastEnvelope;
        coef = a > s.slowEnvelope ? prepared.slowAttack : prepared.slowRelease;
        s.slowEnvelope = (1.0f - coef) * a + coef * s.slowEnvelope;
        // The fast-to-slow ratio in dB, divided by 12 and clamped, so 0 dB gives 0 and 12 dB or
        // more gives 1. The 1e-9 keeps silence away from a zero division and log10 (0). For
        // example, fast 0.4 and slow 0.1 give 12.04 dB, so r = 1.
        const auto r = std::clamp (20.0f * std::log10 ((s.fastEnvelope + 1.0e-9f) / (s.slowEnvelope + 1.0e-9f)) / 12.0f, 0.0f, 1.0f);
        const auto target = 1.0f + (boost - 1.0f) * amount * r;
        // The gain itself is smoothed towards the target, so it lags behind the clamp.
        s.gain = (1.0f - prepared.gainSmoothing) * target + prepared.gainSmoothing * s.gain;
        x *= s.gain;
    }

    return samples;
}
} // namespace

// The shaper takes the logarithm from FastMath; its result must stay within 1e-5 of the plain law.
TEST (PunchShaper, MatchesThePlainGainLawOnDrumsInAnyBlockSize)
{
    const auto left = drumLikeSignal (96000, 1), right = drumLikeSignal (96000, 2);

    for (auto amount : {1.0f, 0.5f, 0.001f})
    {
        PunchShaper shaper;
        shaper.prepare (48000.0);
        const auto expectedLeft = referencePunch (shaper, left, amount);
        const auto expectedRight = referencePunch (shaper, right, amount);

        StereoBlock block (left, right);
        const int blockSizes[]{1, 63, 64, 65, 512, 1000};

        // Cycles through blocks of 1, 63, 64, 65, 512 and 1000 samples and trims the last block to
        // what remains, so the state must carry across boundaries of every kind.
        for (int start = 0, b = 0; start < (int)left.size(); ++b)
        {
            const auto length = std::min (blockSizes[b % 6], (int)left.size() - start);
            float* channels[]{block.left.data() + start, block.right.data() + start};
            shaper.process (channels, 2, length, amount);
            start += length;
        }

        for (size_t n = 0; n < left.size(); ++n)
        {
            // The tolerance scales with the expected sample, so a reference of exactly zero
            // demands an exact zero.
            ASSERT_NEAR (block.left[n], expectedLeft[n], 1.0e-5f * std::abs (expectedLeft[n])) << "amount " << amount << ", sample " << n;
            ASSERT_NEAR (block.right[n], expectedRight[n], 1.0e-5f * std::abs (expectedRight[n])) << "amount " << amount << ", sample " << n;
        }
    }
}

TEST (PunchShaper, AmountAtOrBelowThresholdChangesNothing)
{
    // Both 0 and 1e-4 count as bypass: the output must equal the input, and channel 0's state must
    // not move from where the warm-up left it.
    for (auto amount : {0.0f, 1.0e-4f})
    {
        PunchShaper shaper;
        shaper.prepare (sampleRate);
        StereoBlock warmUp (step (10, 200, 0.5f), step (10, 200, 0.3f));
        // The warm-up runs at full amount so that the state is non-zero; a state that stayed
        // frozen can then be told apart from one that was reset.
        shaper.process (warmUp.channels, 2, 210, 1.0f);
        const auto before = shaper.states[0];

        const auto input = step (100, 400, 0.7f);
        StereoBlock block (input, input);
        shaper.process (block.channels, 2, (int)input.size(), amount);

        EXPECT_EQ (block.left, input);
        EXPECT_EQ (block.right, input);
        EXPECT_TRUE (sameState (shaper.states[0], before));
    }
}

TEST (PunchShaper, SteadySignalSettlesAtUnityGain)
{
    PunchShaper shaper;
    shaper.prepare (sampleRate);
    // Two seconds of a constant 0.5.
    auto samples = step (0, (int)sampleRate * 2, 0.5f);
    float* channels[]{samples.data()};
    shaper.process (channels, 1, (int)samples.size(), 1.0f);

    // The slow envelope's float recursion stalls about 1e-5 under the level.
    EXPECT_NEAR (shaper.states[0].fastEnvelope, 0.5f, 1.0e-4f);
    EXPECT_NEAR (shaper.states[0].slowEnvelope, 0.5f, 1.0e-4f);
    // Once both envelopes have met, the ratio is 0 dB, r is 0 and the target is unity.
    EXPECT_NEAR (shaper.states[0].gain, 1.0f, 1.0e-4f);
    EXPECT_NEAR (samples.back(), 0.5f, 1.0e-4f);
}

TEST (PunchShaper, StepIsLiftedByUpToTheScaledBoostAndNeverCut)
{
    const auto boost = std::pow (10.0f, 0.3f);

    for (auto amount : {0.5f, 1.0f})
    {
        PunchShaper shaper;
        shaper.prepare (sampleRate);
        // 10 ms of silence, then 0.25 for half a second.
        const auto input = step (480, 24000, 0.25f);
        auto output = input;
        float* channels[]{output.data()};
        shaper.process (channels, 1, (int)output.size(), amount);

        auto peakGain = 1.0f, lowestGain = 1.0f;

        // Starts past the silence, where the input is zero and the ratio would be undefined.
        for (size_t n = 480; n < output.size(); ++n)
        {
            peakGain = std::max (peakGain, output[n] / input[n]);
            lowestGain = std::min (lowestGain, output[n] / input[n]);
        }

        const auto largestGain = 1.0f + (boost - 1.0f) * amount; // 1.4976 at amount 0.5
        SCOPED_TRACE (testing::Message() << "amount " << amount);
        // The target never exceeds 1 + (boost - 1) x amount, and the smoothed gain only approaches
        // it from below.
        EXPECT_LE (peakGain, largestGain);
        EXPECT_GT (peakGain, 1.0f + 0.96f * (boost - 1.0f) * amount); // 1.4833 at amount 0.5: the smoother lags the clamp
        // The ratio is clamped at 0 from below, so the gain never falls under unity.
        EXPECT_GE (lowestGain, 1.0f);
        EXPECT_NEAR (output.back() / input.back(), 1.0f, 1.0e-3f); // back to unity once the slow envelope caught up
    }
}

TEST (PunchShaper, ProcessesAtMostTwoChannels)
{
    struct Case
    {
        int numChannels;
        bool secondMoves;
    };

    // With one channel the second buffer stays untouched, two and three channels both process the
    // second, and the third buffer must never change.
    for (const auto& [numChannels, secondMoves] : {Case{1, false}, Case{2, true}, Case{3, true}})
    {
        PunchShaper shaper;
        shaper.prepare (sampleRate);
        const auto input = step (48, 480, 0.4f);
        std::vector<std::vector<float>> buffers (3, input);
        float* channels[]{buffers[0].data(), buffers[1].data(), buffers[2].data()};
        shaper.process (channels, numChannels, (int)input.size(), 1.0f);

        SCOPED_TRACE (testing::Message() << numChannels << " channels");
        EXPECT_NE (buffers[0], input);
        EXPECT_EQ (buffers[1] != input, secondMoves);
        // Channel 1's state is compared with a default-constructed one; it differs only if channel
        // 1 was processed.
        EXPECT_EQ (! sameState (shaper.states[1], PunchChannelState{}), secondMoves);
        EXPECT_EQ (buffers[2], input);
    }
}
