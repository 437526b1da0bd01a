/*
 * Runs a model with a constant output through computeFrameMask, one frame at a time, to check the
 * frame mask. The cases cover release smoothing, the amount exponent, clamping of network values,
 * the low and high frequency limits, and onset detection on each channel. The fixture prepares a
 * harness at 48 kHz and feeds flat magnitudes unless a test passes its own. Smoothing and onset
 * state carry over between calls, so frame order matters. Two further tests check the bin bounds
 * of bandRms and the per-rate constants set by preparation.
 */
#include "ModelBlobWriter.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

namespace
{
constexpr int bins = SpectralEngine::numBins;
constexpr float floorGain = 0.19952623f;

/** A network whose mask is the same value in every bin: zero weights, triangular
    synthesis, all band gains sigmoid(bias); synthesisScale stretches the mask
    past 0..1. */
std::unique_ptr<BleedModel> constantModel (float bias, float synthesisScale = 1.0f)
{
    auto blob = ModelBlobWriter::zeros();
    blob.useTriangularBands();
    for (auto& weight : blob.synthesisWeights)
        weight *= synthesisScale;
    // A bias of 30 drives every band gain close to 1 and a bias of -30 close to 0.
    std::fill (blob.outputBias.begin(), blob.outputBias.end(), bias);

    auto model = std::make_unique<BleedModel>();
    const auto bytes = blob.toBytes();
    EXPECT_TRUE (model->loadFromMemory (bytes.data(), bytes.size()));
    return model;
}

struct FrameMaskFixture : ::testing::Test
{
    FrameMaskFixture()
    {
        harness.prepare (48000.0);
        std::fill (std::begin (flat), std::end (flat), 1.0f);
    }

    /** Composes one frame's mask for the channel and returns it. */
    std::vector<float> frame (BleedModel& model, float amount, int source = 1, const float* magnitudes = nullptr, int channel = 0)
    {
        const bool loaded = model.loaded;
        const float control[2] = { 1.0f, floorGain };
        const FrameContext context { *harness.processor, sourceProfiles[source], loaded, control, model, amount };
        std::vector<float> mask (bins);
        // Falls back to magnitude 1 in every bin when no spectrum is given.
        QuelfaProcessor::computeFrameMask (context, channel, magnitudes != nullptr ? magnitudes : flat, mask.data());
        return mask;
    }

    /** Steady frames until the onset detector has settled and the smoothing has converged. */
    void settle (BleedModel& model, float amount = 1.0f, int source = 1)
    {
        // Alternates channels for 60 frames each, since every channel keeps its own detector and
        // smoothing state.
        for (int i = 0; i < 60; ++i)
            for (int channel = 0; channel < 2; ++channel)
                frame (model, amount, source, nullptr, channel);
    }

    ProcessorHarness harness;
    float flat[bins];
    std::unique_ptr<BleedModel> open = constantModel (30.0f), closed = constantModel (-30.0f);
};

constexpr int midBin = 100; // 4.7 kHz: above every low limit, below the high-frequency fade
} // namespace

TEST_F (FrameMaskFixture, AReleasedBinFallsGeometricallyToTheFloor)
{
    settle (*open);
    // Each value is the previous one times 0.58664, which is exp(-5.333/10), the mask release at
    // 48 kHz with a hop of 256000/48000 ms; the fourth step, 0.118, falls below the floor, so
    // floorGain is returned.
    const float expected[] = { 0.58664f, 0.34415f, 0.20189f, floorGain, floorGain };

    for (auto value : expected)
        EXPECT_NEAR (frame (*closed, 1.0f)[midBin], value, 2.0e-4f);

    EXPECT_NEAR (frame (*open, 1.0f)[midBin], 1.0f, 1.0e-6f); // a rise takes effect at once
}

TEST_F (FrameMaskFixture, TheAmountIsAnExponentAboveTheFloor)
{
    settle (*open);
    for (int i = 0; i < 3; ++i)
        frame (*closed, 1.0f);                            // smoothed value now 0.2019

    // The smoothed value falls on to 0.20189 × 0.58664 = 0.11844, and amount 0.5 returns its
    // square root, 0.344; amount 0 gives 1, and by the last call amount 1 gives a value the floor
    // lifts to floorGain.
    EXPECT_NEAR (frame (*closed, 0.5f)[midBin], std::sqrt (0.11844f), 2.0e-4f);
    EXPECT_NEAR (frame (*closed, 0.0f)[midBin], 1.0f, 1.0e-6f);
    EXPECT_NEAR (frame (*closed, 1.0f)[midBin], floorGain, 1.0e-6f);
}

TEST_F (FrameMaskFixture, NetworkValuesOutsideTheUnitRangeAreClampedBeforeSmoothing)
{
    auto tooHigh = constantModel (30.0f, 2.0f);
    auto negative = constantModel (30.0f, -1.0f);

    settle (*tooHigh);
    // Doubled, the network value exceeds 1 but is clamped, so the mask stays at exactly 1.
    EXPECT_NEAR (frame (*tooHigh, 1.0f)[midBin], 1.0f, 1.0e-6f);
    // A negative network value is clamped to 0 before smoothing, so the first frame drops from 1
    // by one release step.
    EXPECT_NEAR (frame (*negative, 1.0f)[midBin], 0.58664f, 2.0e-4f);
}

TEST_F (FrameMaskFixture, LowBinsPassAndHighBinsKeepPartOfTheirLevel)
{
    settle (*closed, 1.0f, 0); // kick: bins below 300 Hz pass at unity
    const auto mask = frame (*closed, 1.0f, 0);

    // Bins 0 to 5 pass at unity, while bin 6, at 281 Hz, is already at the floor.
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ (mask[(size_t) k], 1.0f) << k;
    EXPECT_NEAR (mask[6], floorGain, 1.0e-6f);
    // Bin 213 lies at 9984 Hz, just below 10 kHz, so it is still at the floor.
    EXPECT_NEAR (mask[213], floorGain, 1.0e-6f);            // the fade starts at 10 kHz
    // The top bin, at 24 kHz, keeps 0.67 × 299/300 ≈ 0.668 of its level.
    EXPECT_NEAR (mask[512], 1.0f - (1.0f - 0.67f * 299.0f / 300.0f), 1.0e-4f);
}

TEST_F (FrameMaskFixture, AnOnsetInBothBandsSkipsTheNetworkForTwoFrames)
{
    settle (*closed);
    std::vector<float> louder (flat, flat + bins);
    for (auto& magnitude : louder)
        magnitude *= 3.2f; // +10 dB everywhere

    // Magnitude times 3.2 in every bin is a jump in both bands, so the network is skipped and the
    // mask is 1.
    EXPECT_EQ (frame (*closed, 1.0f, 1, louder.data())[midBin], 1.0f);
    // The other channel has its own onset detector; steady, it stays reduced.
    EXPECT_NEAR (frame (*closed, 1.0f, 1, flat, 1)[midBin], floorGain, 1.0e-6f);
    // The onset's second frame on channel 0 is still skipped, since protectFrames is 2 at 48 kHz.
    EXPECT_EQ (frame (*closed, 1.0f, 1, louder.data())[midBin], 1.0f);
    // On the third frame the mask goes straight back to the floor instead of releasing from 1.
    EXPECT_NEAR (frame (*closed, 1.0f, 1, louder.data())[midBin], floorGain, 1.0e-6f);
}

TEST_F (FrameMaskFixture, AJumpInOnlyOneBandIsNoOnset)
{
    settle (*closed);
    std::vector<float> sourceBandOnly (flat, flat + bins);
    // Bins 2 to 24 match the 140 to 1200 Hz case of bandRms below, and a tenfold rise in them
    // alone is no onset.
    for (int k = 2; k < 25; ++k)
        sourceBandOnly[(size_t) k] *= 10.0f;

    EXPECT_NEAR (frame (*closed, 1.0f, 1, sourceBandOnly.data())[midBin], floorGain, 1.0e-6f);
}

TEST (FrameMask, BandRmsCoversTheBinsBetweenTheTwoFrequencies)
{
    struct Case
    {
        float lowHz, highHz;
        int firstBin, endBin;
    };
    const Case cases[] = {
        { 35.0f, 160.0f, 1, 3 },     // kick: bin 0 is never included
        { 140.0f, 1200.0f, 2, 25 },  // snare top
        { 150.0f, 1600.0f, 3, 34 },  // snare bottom
        { 70.0f, 900.0f, 1, 19 },    // toms
        { 3000.0f, 9000.0f, 64, 192 },
        { 30000.0f, 40000.0f, 512, 513 }, // beyond Nyquist: the last bin alone
    };

    // A single unit magnitude is placed in each bin in turn, and only bins inside the case may
    // give a positive RMS. The bounds follow first = floor(low / 46.875), at least 1, and end =
    // floor(high / 46.875), both capped at the last bin: 140 Hz gives 2.99 and so bin 2, and 1200
    // Hz gives 25.6 and so end 25.
    for (const auto& c : cases)
    {
        for (int k = 0; k < bins; ++k)
        {
            float magnitudes[bins] = {};
            magnitudes[k] = 1.0f;
            const auto inside = k >= c.firstBin && k < c.endBin;
            EXPECT_EQ (QuelfaProcessor::bandRms (magnitudes, bins, 46.875f, c.lowHz, c.highHz) > 0.0f, inside)
                << c.lowHz << ".." << c.highHz << " Hz, bin " << k;
        }
    }
}

TEST (FrameMask, PreparationSetsTheFrameConstantsForTheRate)
{
    struct Case
    {
        double rate;
        int protect, holdoff, rampSamples;
    };
    // hopMs is 256 samples in milliseconds, 5.333 ms at 48 kHz; the ramps last 20 ms, so 0.02 ×
    // 44100 = 882 samples.
    const Case cases[] = { { 44100.0, 2, 7, 882 }, { 48000.0, 2, 8, 960 }, { 96000.0, 4, 16, 1920 } };

    for (const auto& c : cases)
    {
        ProcessorHarness h;
        h.prepare (c.rate, 0);
        auto& p = *h.processor;
        const auto hopMs = 256000.0 / c.rate;

        EXPECT_EQ (p.protectFrames, c.protect) << c.rate;
        EXPECT_EQ (p.holdoffFrames, c.holdoff) << c.rate;
        EXPECT_FLOAT_EQ (p.maskRelease, (float) std::exp (-hopMs / 10.0));
        EXPECT_FLOAT_EQ (p.onsetFastRelease, (float) std::exp (-0.5 * hopMs));
        EXPECT_FLOAT_EQ (p.onsetSlowCoeff, (float) std::exp (-hopMs / 60.0));
        // A per-sample decay with a time constant of one second.
        EXPECT_FLOAT_EQ (p.sidechainDecay, (float) std::exp (-1.0 / c.rate));
        EXPECT_FLOAT_EQ (p.bandExpander.binWidthHz, (float) (c.rate / 1024.0));
        EXPECT_EQ (p.inputPeaks.size(), 1u); // a host that announces no block size
        EXPECT_EQ (p.dryBuffer.getNumSamples(), 1024);

        p.outputGainRamp.setTargetValue (0.5f);
        int steps = 0;
        // Counts getNextValue calls until the ramp reaches its target.
        while (p.outputGainRamp.isSmoothing())
        {
            p.outputGainRamp.getNextValue();
            ++steps;
        }
        EXPECT_EQ (steps, c.rampSamples) << c.rate;
    }
}
