#include "PunchShaper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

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
    std::vector<float> samples ((size_t)(silentSamples + loudSamples), 0.0f);
    std::fill (samples.begin() + silentSamples, samples.end(), level);
    return samples;
}

bool sameState (const PunchChannelState& a, const PunchChannelState& b)
{
    return a.fastEnvelope == b.fastEnvelope && a.slowEnvelope == b.slowEnvelope && a.gain == b.gain;
}
} // namespace

TEST (PunchShaper, AmountAtOrBelowThresholdChangesNothing)
{
    for (auto amount : {0.0f, 1.0e-4f})
    {
        PunchShaper shaper;
        shaper.prepare (sampleRate);
        StereoBlock warmUp (step (10, 200, 0.5f), step (10, 200, 0.3f));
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
    auto samples = step (0, (int)sampleRate * 2, 0.5f);
    float* channels[]{samples.data()};
    shaper.process (channels, 1, (int)samples.size(), 1.0f);

    // The slow envelope's float recursion stalls about 1e-5 under the level.
    EXPECT_NEAR (shaper.states[0].fastEnvelope, 0.5f, 1.0e-4f);
    EXPECT_NEAR (shaper.states[0].slowEnvelope, 0.5f, 1.0e-4f);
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
        const auto input = step (480, 24000, 0.25f);
        auto output = input;
        float* channels[]{output.data()};
        shaper.process (channels, 1, (int)output.size(), amount);

        auto peakGain = 1.0f, lowestGain = 1.0f;

        for (size_t n = 480; n < output.size(); ++n)
        {
            peakGain = std::max (peakGain, output[n] / input[n]);
            lowestGain = std::min (lowestGain, output[n] / input[n]);
        }

        const auto largestGain = 1.0f + (boost - 1.0f) * amount; // 1.4976 at amount 0.5
        SCOPED_TRACE (testing::Message() << "amount " << amount);
        EXPECT_LE (peakGain, largestGain);
        EXPECT_GT (peakGain, 1.0f + 0.96f * (boost - 1.0f) * amount); // 1.4833 at amount 0.5: the smoother lags the clamp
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
        EXPECT_EQ (! sameState (shaper.states[1], PunchChannelState{}), secondMoves);
        EXPECT_EQ (buffers[2], input);
    }
}
