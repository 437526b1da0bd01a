/*
 * Drives DetectorGate one sample or one block at a time and checks its per-sample state against
 * hand-worked numbers. It covers opening and closing against the open and close thresholds and the
 * hold, the dB-per-ms ramps and their exact-unity snap, and the peak path for short transients. It
 * also checks how configure clamps times, cuts and sample counts, keyed processing of two
 * channels, and that configure and reset touch only what they should. Each sample's gain is read
 * from gainRings at sampleCounter plus its index within the call, masked by ringMask, and the
 * tests advance sampleCounter themselves after each call, as the gate's owner would. A plain RMS
 * reference filter checks the envelope.
 */
#include "DetectorGate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double twoPi = 6.283185307179586476925;

int samples (double milliseconds)
{
    // Truncates toward zero: 30 ms gives 1440 samples at 48 kHz, and 112.5 ms gives 5400.
    return (int) (milliseconds * 0.001 * sampleRate);
}

double gainOf (double decibels)
{
    // Decibels to linear amplitude; -20 dB gives 0.1.
    return std::pow (10.0, decibels / 20.0);
}

/** Appends a 1 kHz tone whose RMS level (what the detector envelope settles
    at through wide cuts) is envelopeDb. */
void appendTone (std::vector<float>& signal, double envelopeDb, double milliseconds)
{
    // A sine's RMS is its amplitude divided by the square root of two, so this scaling makes the
    // RMS exactly gainOf (envelopeDb).
    const auto amplitude = std::sqrt (2.0) * gainOf (envelopeDb);
    const auto start = signal.size();

    for (int i = 0; i < samples (milliseconds); ++i)
        signal.push_back ((float) (amplitude * std::sin (twoPi * 1000.0 * (double) (start + (size_t) i) / sampleRate)));
}

void appendSilence (std::vector<float>& signal, double milliseconds)
{
    signal.insert (signal.end(), (size_t) samples (milliseconds), 0.0f);
}

/** Channel 0 after every sample, with the gain written for that sample. */
struct GateTrace
{
    // One entry per fed sample; entry i is the state after sample i.
    std::vector<float> gain, gainDb, envelope;
    std::vector<int> holdCounter;
    std::vector<bool> open;

    // Index of the first true entry at or after from, or -1 if there is none; condition is taken
    // by value, so callers can pass temporaries.
    int firstWhere (std::vector<bool> condition, int from = 0) const
    {
        for (auto i = (size_t) from; i < condition.size(); ++i)
            if (condition[i])
                return (int) i;

        return -1;
    }
};

/** Feeds the signal one sample per call, advancing the counter as the owner does. */
GateTrace trace (DetectorGate& gate, const std::vector<float>& signal)
{
    GateTrace t;

    for (const auto& sample : signal)
    {
        const float* input = &sample;
        // One channel and one sample per call, so state and ring can be read right after, before
        // the counter moves.
        gate.processChannels (&input, 1, 1);
        const auto& state = gate.channels[0];
        // This sample's gain sits at the ring slot of the current counter.
        t.gain.push_back (gate.gainRings[0][gate.sampleCounter & DetectorGate::ringMask]);
        t.gainDb.push_back (state.gainDb);
        t.envelope.push_back (state.envelope);
        t.holdCounter.push_back (state.holdCounter);
        t.open.push_back (state.open);
        // Without this, the next sample would be written to and read from the same ring slot.
        ++gate.sampleCounter;
    }

    return t;
}

/** Cuts wide enough that a 1 kHz tone reaches the envelope at its own level. */
GateSettings wideBand()
{
    GateSettings settings;
    // A -30 dB open threshold with 12 dB of tolerance puts the close threshold at -42 dB, as the
    // reset test checks.
    settings.thresholdDb = -30.0f;
    settings.toleranceDb = 12.0f;
    settings.lowCutHz = 20.0f;
    settings.highCutHz = 20000.0f;
    settings.customCuts = true;
    return settings;
}

DetectorGate preparedGate (const GateSettings& settings, double rate = sampleRate)
{
    DetectorGate gate;
    // prepare comes first, so configure derives sample counts and coefficients at this rate.
    gate.prepare (rate);
    gate.configure (settings);
    return gate;
}

void expectSameState (const GateChannelState& a, const GateChannelState& b)
{
    // Exact equality: the keyed and single paths, and configure, must leave identical state, not
    // merely close values.
    EXPECT_EQ (a.lowpass, b.lowpass);
    EXPECT_EQ (a.detector, b.detector);
    EXPECT_EQ (a.envelope, b.envelope);
    EXPECT_EQ (a.peak, b.peak);
    EXPECT_EQ (a.gainDb, b.gainDb);
    EXPECT_EQ (a.holdCounter, b.holdCounter);
    EXPECT_EQ (a.open, b.open);
    EXPECT_EQ (a.justOpened, b.justOpened);
}

std::vector<bool> below (const std::vector<float>& values, float limit)
{
    std::vector<bool> result;

    // Strict less-than, so the tests find the first sample under a threshold.
    for (auto v : values)
        result.push_back (v < limit);

    return result;
}
} // namespace

TEST (DetectorGate, ToneOpensAndRampsUpAtTheAttackRateToExactUnity)
{
    auto gate = preparedGate (wideBand());
    std::vector<float> signal;
    appendSilence (signal, 200.0);
    appendTone (signal, -20.0, 50.0);
    const auto t = trace (gate, signal);

    // Not a manual attack: 0.5 ms counts as 1 ms, so 18 dB take 48 samples.
    ASSERT_FLOAT_EQ (gate.attackDbPerMs, 18.0f);
    // The first open sample must lie after the 200 ms of silence, during which the gain came to
    // rest at -18 dB.
    const auto opened = t.firstWhere (t.open);
    ASSERT_GT (opened, samples (200.0));
    EXPECT_EQ (t.gainDb[(size_t) opened - 1], -18.0f);

    // The ramp adds 18 / 48 = 0.375 dB per sample, so opening sample n sits at -18 + 0.375 (n +
    // 1), and the 48th reaches 0 dB.
    for (int n = 0; n < 47; ++n)
        EXPECT_NEAR (t.gainDb[(size_t) (opened + n)], -18.0 + 18.0 * (n + 1) / 48.0, 1.0e-4) << n;

    // Gains within 0.001 dB of unity must be exactly 1.0; all others follow the dB value to within
    // 1e-5 relative.
    for (size_t i = 0; i < t.gain.size(); ++i)
    {
        if (t.gainDb[i] >= -0.001f)
            ASSERT_EQ (t.gain[i], 1.0f) << i;
        else
            ASSERT_NEAR (t.gain[i], gainOf (t.gainDb[i]), 1.0e-5 * gainOf (t.gainDb[i])) << i;
    }

    EXPECT_EQ (t.gainDb.back(), 0.0f);
}

TEST (DetectorGate, EnvelopeBetweenThresholdsKeepsItOpenUntilItFallsBelowTheCloseThreshold)
{
    auto gate = preparedGate (wideBand());
    std::vector<float> signal;
    appendTone (signal, -20.0, 50.0);
    appendTone (signal, -36.0, 300.0); // between -30 and -42 dB
    appendTone (signal, -60.0, 100.0);
    const auto t = trace (gate, signal);

    // The first sample after the loud 50 ms where the envelope falls under the open threshold,
    // which is when the hold starts to run down.
    const auto belowOpen = t.firstWhere (below (t.envelope, gate.openThreshold), samples (50.0));
    auto shut = t.open;
    shut.flip();
    const auto closed = t.firstWhere (shut, belowOpen);
    const auto belowClose = t.firstWhere (below (t.envelope, gate.closeThreshold), belowOpen);
    ASSERT_GT (belowOpen, 0);

    // The hold has run out at belowOpen + holdSamples - 1, yet the gate is still open there,
    // because the envelope at -36 dB stays above the -42 dB close threshold.
    EXPECT_EQ (t.holdCounter[(size_t) (belowOpen + gate.holdSamples - 1)], 0);
    EXPECT_TRUE (t.open[(size_t) (belowOpen + gate.holdSamples - 1)]);
    // The close threshold is only crossed during the -60 dB tone that starts at 350 ms, and the
    // gate shuts on that same sample.
    EXPECT_GT (belowClose, samples (350.0));
    EXPECT_EQ (closed, belowClose);
}

TEST (DetectorGate, StraightFallStaysOpenForTheHoldThenCloses)
{
    auto gate = preparedGate (wideBand());
    std::vector<float> signal;
    appendTone (signal, -20.0, 50.0);
    appendSilence (signal, 100.0);
    const auto t = trace (gate, signal);

    // The last sample at or above the open threshold, where the hold was last restarted.
    const auto lastTrigger = t.firstWhere (below (t.envelope, gate.openThreshold), samples (50.0)) - 1;
    // The default 30 ms hold at 48 kHz.
    ASSERT_EQ (gate.holdSamples, 1440);
    // By the time the hold ends the envelope is already under the close threshold, so the hold
    // alone sets the moment of closing.
    ASSERT_LT (t.envelope[(size_t) (lastTrigger + gate.holdSamples)], gate.closeThreshold);

    // At the end of the hold the counter is 0 but the gate is still open; it closes on the
    // following sample.
    EXPECT_TRUE (t.open[(size_t) (lastTrigger + gate.holdSamples)]);
    EXPECT_EQ (t.holdCounter[(size_t) (lastTrigger + gate.holdSamples)], 0);
    EXPECT_FALSE (t.open[(size_t) (lastTrigger + gate.holdSamples + 1)]);
}

TEST (DetectorGate, ASecondBurstWithinTheHoldRestartsIt)
{
    // The gap is shorter than the 30 ms hold but long enough for the envelope to
    // fall below the close threshold: only the hold keeps the gate open.
    auto gate = preparedGate (wideBand());
    std::vector<float> signal;
    appendTone (signal, -20.0, 50.0);
    appendSilence (signal, 25.0);
    appendTone (signal, -20.0, 10.0);
    appendSilence (signal, 100.0);
    const auto t = trace (gate, signal);

    const auto firstOpen = t.firstWhere (t.open);
    const auto gapStart = samples (50.0), secondBurst = samples (75.0);
    // The last sample of the second burst at or above the open threshold, where it restarted the
    // hold.
    const auto lastTrigger = t.firstWhere (below (t.envelope, gate.openThreshold), secondBurst + samples (5.0)) - 1;
    ASSERT_GT (firstOpen, 0);
    ASSERT_LT (t.envelope[(size_t) secondBurst - 1], gate.closeThreshold);
    // The gap of 25 ms is 1200 samples, which is under the 1440-sample hold.
    ASSERT_LT (secondBurst - gapStart, gate.holdSamples);

    // Open on every sample from the first opening to the end of the restarted hold, across the
    // gap.
    for (auto i = firstOpen; i <= lastTrigger + gate.holdSamples; ++i)
        ASSERT_TRUE (t.open[(size_t) i]) << i;

    EXPECT_FALSE (t.open[(size_t) (lastTrigger + gate.holdSamples + 1)]);
}

TEST (DetectorGate, DeepReleaseTraversesThirtyDecibelsAtTheReleaseRateThenEightTimesFaster)
{
    auto settings = wideBand();
    // Range -60 dB with a 100 ms release gives 0.3 dB/ms, which is 30 dB over the release time,
    // not 60.
    settings.rangeDb = -60.0f;
    settings.releaseMs = 100.0f;
    auto gate = preparedGate (settings);
    std::vector<float> silence;
    appendSilence (silence, 150.0);
    const auto t = trace (gate, silence);

    // From unity after the reset: 0.3 dB/ms (30 dB over 100 ms), then 2.4 dB/ms.
    EXPECT_FLOAT_EQ (gate.releaseDbPerMs, 0.3f);
    // After 50 ms the gain has fallen 0.3 x 50 = 15 dB from unity.
    EXPECT_NEAR (t.gainDb[(size_t) samples (50.0) - 1], -15.0, 5.0e-3);
    // The gain reaches -30 dB at 100 ms; the remaining 30 dB at 2.4 dB/ms take 12.5 ms more, so
    // -60 dB arrives near 112.5 ms and stays there.
    EXPECT_NEAR (t.firstWhere (below (t.gainDb, -29.9999f)), samples (100.0) - 1, 1);
    EXPECT_NEAR (t.firstWhere (below (t.gainDb, -59.9999f)), samples (112.5) - 1, 2);
    EXPECT_EQ (t.gainDb.back(), -60.0f);

    for (size_t i = 0; i < t.gain.size(); ++i)
    {
        const auto expected = gainOf (t.gainDb[i]);
        ASSERT_NEAR (t.gain[i], expected, 1.0e-5 * expected) << i;
    }
}

TEST (DetectorGate, GainIsExactlyUnityDownToMinusOneThousandthOfADecibel)
{
    // 18 dB over 600 ms: after the reset the release steps by 0.000625 dB per sample.
    GateSettings settings;
    settings.releaseMs = 600.0f;
    auto gate = preparedGate (settings);
    std::vector<float> silence;
    appendSilence (silence, 1.0);
    const auto t = trace (gate, silence);

    // On the first sample -0.000625 dB is within 0.001 dB of unity, so the gain snaps to exactly
    // 1; the second sample, at -0.00125 dB, is not.
    EXPECT_FLOAT_EQ (t.gainDb[0], -0.000625f);
    EXPECT_EQ (t.gain[0], 1.0f);
    EXPECT_FLOAT_EQ (t.gainDb[1], -0.00125f);
    EXPECT_NEAR (t.gain[1], gainOf (-0.00125), 1.0e-7);
    EXPECT_LT (t.gain[1], 1.0f);
}

TEST (DetectorGate, TransientBelowTheOpenThresholdJumpsToUnityOnlyWithAPeakDecay)
{
    for (const auto peakDecayMs : { 0.2f, 0.0f })
    {
        SCOPED_TRACE (peakDecayMs);
        GateSettings settings;
        settings.thresholdDb = -30.0f;
        settings.peakDecayMs = peakDecayMs;
        auto gate = preparedGate (settings);
        std::vector<float> signal;
        appendSilence (signal, 200.0);
        const auto click = signal.size();
        signal.push_back (1.0f);
        appendSilence (signal, 50.0);
        const auto t = trace (gate, signal);

        // After 200 ms of silence the gate has released, so the gain just before the click is
        // below unity.
        EXPECT_LT (t.gain[click - 1], 1.0f);
        // One full-scale sample does not lift the RMS envelope over the open threshold, so only
        // the peak path can open the gate.
        EXPECT_LE (t.envelope[click], gate.openThreshold);

        // With a peak decay the gate opens and the gain jumps straight to 1 on the click sample,
        // with no attack ramp; with none, the gate never opens and the peak stays at 0.
        if (peakDecayMs > 0.0f)
        {
            EXPECT_TRUE (t.open[click]);
            EXPECT_EQ (t.gain[click], 1.0f);
        }
        else
        {
            EXPECT_EQ (t.firstWhere (t.open), -1);
            EXPECT_EQ (gate.channels[0].peak, 0.0f);
        }
    }
}

TEST (DetectorGate, SampleCountsAreTruncatedAndTheLookaheadCappedAt1024)
{
    struct Case
    {
        double rate;
        float lookaheadMs, holdMs;
        int lookaheadSamples, holdSamples;
    };

    // Worked values: 30 ms at 48 kHz is 1440, but the lookahead is capped at 1024; 6 ms is 288; a
    // negative hold gives 0; at 44.1 kHz, 6 ms is 264.6 and 30 ms is 1323, both truncated; at 192
    // kHz, 6 ms is 1152 (capped) and 0.01 ms is 1.92, truncated to 1.
    for (const auto& c : { Case { 48000.0, 30.0f, 30.0f, 1024, 1440 },
                           Case { 48000.0, 6.0f, -5.0f, 288, 0 },
                           Case { 44100.0, 6.0f, 30.0f, 264, 1323 },
                           Case { 192000.0, 6.0f, 0.01f, 1024, 1 } })
    {
        GateSettings settings;
        settings.lookaheadMs = c.lookaheadMs;
        settings.holdMs = c.holdMs;
        const auto gate = preparedGate (settings, c.rate);
        EXPECT_EQ (gate.lookaheadSamples, c.lookaheadSamples) << c.rate << " Hz, " << c.lookaheadMs << " ms";
        EXPECT_EQ (gate.holdSamples, c.holdSamples) << c.rate << " Hz, " << c.holdMs << " ms";
    }
}

TEST (DetectorGate, DetectorCutsAreClamped)
{
    struct Case
    {
        float lowCutHz, highCutHz;
        bool customCuts;
        double expectedLowHz, expectedHighHz;
    };

    // At 48 kHz: the low cut within 20 Hz .. 21.6 kHz, the high cut at least
    // 1.5 x the low cut (20 Hz with custom cuts) and at most 22.8 kHz.
    for (const auto& c : { Case { 140.0f, 150.0f, false, 140.0, 210.0 },
                           Case { 140.0f, 150.0f, true, 140.0, 150.0 },
                           Case { 5.0f, 10.0f, false, 20.0, 30.0 },
                           Case { 5.0f, 10.0f, true, 20.0, 20.0 },
                           Case { 30000.0f, 30000.0f, true, 21600.0, 22800.0 } })
    {
        // Without custom cuts, 150 Hz is raised to 1.5 x 140 = 210 Hz, and 5 Hz becomes 20 Hz with
        // a high cut of 1.5 x 20 = 30 Hz; with custom cuts the high cut only has to reach 20 Hz.
        GateSettings settings;
        settings.lowCutHz = c.lowCutHz;
        settings.highCutHz = c.highCutHz;
        settings.customCuts = c.customCuts;
        const auto gate = preparedGate (settings);
        // Each cut is checked as the one-pole coefficient exp(-2 pi f / fs) of its clamped
        // frequency.
        EXPECT_EQ (gate.lowCutCoeff, (float) std::exp (-twoPi * c.expectedLowHz / sampleRate)) << c.lowCutHz << " / " << c.highCutHz;
        EXPECT_EQ (gate.highCutCoeff, (float) std::exp (-twoPi * c.expectedHighHz / sampleRate)) << c.lowCutHz << " / " << c.highCutHz;
    }
}

TEST (DetectorGate, RatesFollowTheRangeWithClampedTimes)
{
    struct Case
    {
        float rangeDb, attackMs, releaseMs;
        bool manualAttack;
        float attackDbPerMs, releaseDbPerMs;
    };

    // Worked values: 18 dB over 0.5 ms gives 36 dB/ms only with manual attack, and 18 without it;
    // 18 dB over a 120 ms release gives 0.15; a positive 18 dB range acts as 18 dB, so a 0.01 ms
    // manual attack gives 360 (over 0.05 ms) and a 0.5 ms release gives 18 (over 1 ms); -90 dB
    // gives 45 over a 2 ms attack but 0.1 over 300 ms, which is 30 dB; a 0 dB range still gives
    // 0.05.
    for (const auto& c : { Case { -18.0f, 0.5f, 120.0f, false, 18.0f, 0.15f },
                           Case { -18.0f, 0.5f, 120.0f, true, 36.0f, 0.15f },
                           Case { 18.0f, 0.01f, 0.5f, true, 360.0f, 18.0f },
                           Case { -90.0f, 2.0f, 300.0f, false, 45.0f, 0.1f },
                           Case { 0.0f, 1.0f, 1.0f, false, 0.05f, 0.05f } })
    {
        GateSettings settings;
        settings.rangeDb = c.rangeDb;
        settings.attackMs = c.attackMs;
        settings.releaseMs = c.releaseMs;
        settings.manualAttack = c.manualAttack;
        const auto gate = preparedGate (settings);
        EXPECT_FLOAT_EQ (gate.attackDbPerMs, c.attackDbPerMs) << c.rangeDb << " dB, " << c.attackMs << " ms";
        EXPECT_FLOAT_EQ (gate.releaseDbPerMs, c.releaseDbPerMs) << c.rangeDb << " dB, " << c.releaseMs << " ms";
    }
}

TEST (DetectorGate, KeyedDetectionDrivesBothChannelsLikeOneMainChannel)
{
    GateSettings settings;
    settings.peakDecayMs = 0.2f;
    auto keyed = preparedGate (settings);
    auto single = preparedGate (settings);
    std::vector<float> key;

    // Three 20 ms bursts at -10 dB, each followed by 150 ms of silence: 510 ms in all, exactly 51
    // blocks of 480.
    for (int hit = 0; hit < 3; ++hit)
    {
        appendTone (key, -10.0, 20.0);
        appendSilence (key, 150.0);
    }

    constexpr int blockSize = 480;
    auto openings = 0;

    for (size_t offset = 0; offset + blockSize <= key.size(); offset += blockSize)
    {
        const float* input = key.data() + offset;
        // One key buffer drives both channels of the keyed gate, while the single gate sees the
        // same samples as its one main channel.
        keyed.processKeyed (input, 2, blockSize);
        single.processChannels (&input, 1, blockSize);

        for (int i = 0; i < blockSize; ++i)
        {
            // Sample i of this block was written at sampleCounter + i, before both counters
            // advance below.
            const auto index = (keyed.sampleCounter + i) & DetectorGate::ringMask;
            ASSERT_EQ (keyed.gainRings[0][index], single.gainRings[0][index]);
            ASSERT_EQ (keyed.gainRings[1][index], single.gainRings[0][index]);
        }

        expectSameState (keyed.channels[0], single.channels[0]);
        expectSameState (keyed.channels[1], keyed.channels[0]);
        // justOpened is read once per block, and three bursts 170 ms apart give one opening each.
        openings += keyed.channels[0].justOpened ? 1 : 0;
        keyed.sampleCounter += blockSize;
        single.sampleCounter += blockSize;
    }

    EXPECT_EQ (openings, 3);

    // Clearing channel 1 and calling with zero samples checks that the keyed path copies channel
    // 0's state to channel 1 even for an empty block.
    keyed.channels[1] = {};
    keyed.processKeyed (key.data(), 2, 0);
    expectSameState (keyed.channels[1], keyed.channels[0]);
}

TEST (DetectorGate, OpeningAndClosingWithinOneBlockIsStillReported)
{
    GateSettings settings;
    settings.thresholdDb = -30.0f;
    settings.toleranceDb = 3.0f;
    settings.holdMs = 0.0f;
    settings.peakDecayMs = 0.2f;
    auto gate = preparedGate (settings);
    std::vector<float> block (256, 0.0f);
    // One full-scale sample followed by silence: the peak opens the gate, and with no hold and
    // only 3 dB of tolerance it closes again within these 256 samples.
    block[0] = 1.0f;
    const float* input = block.data();

    gate.processChannels (&input, 1, (int) block.size());
    // justOpened reports the opening even though the gate is closed by the end of the block.
    EXPECT_TRUE (gate.channels[0].justOpened);
    EXPECT_FALSE (gate.channels[0].open);

    // The flag tells about the last call only, an empty one included.
    gate.processChannels (&input, 1, 0);
    EXPECT_FALSE (gate.channels[0].justOpened);
}

TEST (DetectorGate, ConfigureLeavesTheRunningDetectionAlone)
{
    auto gate = preparedGate (wideBand());
    std::vector<float> signal;
    appendTone (signal, -20.0, 10.0);
    const float* inputs[] = { signal.data(), signal.data() };
    gate.processChannels (inputs, 2, (int) signal.size());
    gate.sampleCounter += (int) signal.size();
    // A full copy, gain rings included, to compare against after reconfiguring.
    const auto before = gate;

    GateSettings other;
    other.thresholdDb = -10.0f;
    other.rangeDb = -60.0f;
    other.holdMs = 300.0f;
    gate.configure (other);

    for (int c = 0; c < 2; ++c)
    {
        // Channel state, rings and counter stay as they were; only derived values change, such as
        // the hold, now 300 ms or 14400 samples.
        expectSameState (gate.channels[c], before.channels[c]);
        EXPECT_TRUE (std::equal (std::begin (gate.gainRings[c]), std::end (gate.gainRings[c]), std::begin (before.gainRings[c])));
    }

    EXPECT_EQ (gate.sampleCounter, before.sampleCounter);
    EXPECT_EQ (gate.holdSamples, samples (300.0));
}

TEST (DetectorGate, ResetReturnsToRestAndKeepsTheConfiguration)
{
    auto gate = preparedGate (wideBand());
    std::vector<float> signal;
    appendTone (signal, -20.0, 10.0);
    appendSilence (signal, 200.0);
    const float* input = signal.data();
    gate.processChannels (&input, 1, (int) signal.size());
    gate.sampleCounter += (int) signal.size();

    // Tone and silence have been processed and the counter advanced, so there is state for reset
    // to clear.
    gate.reset();

    // Channel state returns to its default, the counter to 0 and every ring slot to unity, while
    // the -42 dB close threshold from wideBand is kept.
    expectSameState (gate.channels[0], GateChannelState {});
    EXPECT_EQ (gate.sampleCounter, 0);
    EXPECT_TRUE (std::all_of (std::begin (gate.gainRings[0]), std::end (gate.gainRings[0]), [] (float g) { return g == 1.0f; }));
    EXPECT_EQ (gate.closeThreshold, (float) gainOf (-42.0));
}

// The envelope runs as its square: it must stay within 1e-5 of the plain RMS law,
// a root at every sample, through a rise, a fall and a decay into silence.
TEST (DetectorGate, EnvelopeFollowsThePlainRmsLaw)
{
    auto gate = preparedGate (wideBand());
    std::vector<float> signal;
    appendTone (signal, -20.0, 50.0);
    appendTone (signal, -50.0, 100.0);
    appendSilence (signal, 100.0);
    const auto t = trace (gate, signal);

    // The reference runs in plain floats: a one-pole lowpass, the detector as the lowpassed
    // remainder x - lowpass, and an RMS average of the squares with a square root at every sample.
    auto lowpass = 0.0f, detector = 0.0f, envelope = 0.0f;
    auto worst = 0.0f;

    for (size_t i = 0; i < signal.size(); ++i)
    {
        const auto x = signal[i];
        lowpass = (1.0f - gate.lowCutCoeff) * x + gate.lowCutCoeff * lowpass;
        detector = (x - lowpass) * (1.0f - gate.highCutCoeff) + gate.highCutCoeff * detector;
        envelope = std::sqrt ((1.0f - gate.rmsCoeff) * (detector * detector) + gate.rmsCoeff * (envelope * envelope));

        // Only where the envelope exceeds 1e-6, since near silence a relative error would divide
        // by almost nothing.
        if (envelope > 1.0e-6f)
            worst = std::max (worst, std::abs (t.envelope[i] - envelope) / envelope);
    }

    EXPECT_LT (worst, 1.0e-5f);
}
