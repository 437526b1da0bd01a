/*
 * Tests the sustain shaper, which splits each channel with a chain of one-pole lowpass crossovers
 * into bands. It passes the lowest band unchanged and applies a downward expander to each higher
 * band, comparing an RMS envelope against a decaying peak and lifting the gain through a per-band
 * fade window after hits. A sample-by-sample reference written from those laws checks the
 * optimised processing. Further cases cover crossover placement, the per-band law values, bypass,
 * channel limits, recombination, the hit window and bit-identical SIMD kernels. Tests read, copy
 * and compare the shaper's internal state field by field.
 */
#include "SustainShaper.h"
#include "SustainShaperKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double twoPi = 6.283185307179586476925;

int samples (double milliseconds)
{
    // Truncates, so samples (50.0) is 2400 and samples (200.0) is 9600 at 48 kHz.
    return (int) (milliseconds * 0.001 * sampleRate);
}

/** Snare settings at De-Bleed amount a, as the block processing fills them. */
SustainSettings snare (float a)
{
    // At a = 1 this gives depth 5 dB, ratio 6, floor -28 dB and slope 2.2; at a = 0.5 it gives
    // 13.5 dB, 3.75, -16 dB and 1.35.
    SustainSettings settings;
    settings.bandStartHz = 900.0f;
    settings.thresholdDepthDb = 22.0f - 17.0f * a;
    settings.expansionRatio = 1.5f + 4.5f * a;
    settings.floorDb = -4.0f - 24.0f * a;
    settings.bandSlope = 0.5f + 1.7f * a;
    return settings;
}

SustainShaper preparedShaper (const SustainSettings& settings, double rate = sampleRate, int channelCount = 2)
{
    // Returned by value, since the tests copy shapers in order to snapshot their state.
    SustainShaper shaper;
    shaper.prepare (rate, channelCount);
    shaper.configure (settings);
    return shaper;
}

/** Two channels of broadband noise bursts decaying with 50 ms, one every 200 ms. */
struct Drums
{
    explicit Drums (double milliseconds, float level = 0.5f)
    {
        // The seed is fixed, so every Drums of the same length is identical. Channel 0 takes its
        // values from the generator first and channel 1 continues the sequence, so the two
        // channels differ.
        std::mt19937 random (3);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

        for (auto& channel : audio)
            for (int i = 0; i < samples (milliseconds); ++i)
                channel.push_back (level * std::exp (-(float) (i % samples (200.0)) / (float) samples (50.0)) * noise (random));
    }

    // The pointers stay valid only while the vectors are not resized.
    std::vector<float*> channels() { return { audio[0].data(), audio[1].data() }; }
    int length() const { return (int) audio[0].size(); }

    std::vector<float> audio[2];
};

void processInBlocks (SustainShaper& shaper, std::vector<float*> channels, int length, int blockSize = 256)
{
    // The last block may be shorter: 24000 samples in blocks of 256 give 93 full blocks and a
    // final one of 192.
    for (int offset = 0; offset < length; offset += blockSize)
    {
        float* block[] = { channels[0] + offset, channels[1] + offset };
        shaper.process (block, 2, std::min (blockSize, length - offset));
    }
}

void processSilence (SustainShaper& shaper, double milliseconds)
{
    std::vector<float> left ((size_t) samples (milliseconds)), right (left.size());
    processInBlocks (shaper, { left.data(), right.data() }, (int) left.size());
}

/** The shaper's process written straight from its laws, sample by sample and band by
    band, with the envelope as a root and the library's pow; it takes the crossovers,
    laws and window from the configured shaper. */
class ReferenceShaper
{
public:
    // Keeps a reference, so the configured shaper must outlive this object.
    explicit ReferenceShaper (const SustainShaper& configured) : shaper (configured) {}

    void startHitWindow() { hitCounter = shaper.windowLength(); }

    void process (std::vector<float>& samples, int channel)
    {
        const auto numBands = shaper.numCrossovers;
        // Works on a local copy of the counter, so both channels of one block see the same window
        // positions; advance then moves the shared counter once per block.
        auto counter = hitCounter;

        for (auto& sample : samples)
        {
            // Positions count up from 0 at the hit, and -1 means no window is active. With a full
            // counter equal to windowLength the first sample is at position 0.
            const auto windowPosition = counter > 0 ? shaper.windowLength() - counter-- : -1;
            auto x = sample;
            auto y = 0.0f;

            for (int b = 0; b < numBands; ++b)
            {
                auto& lowpass = lowpasses[channel][b];
                // One-pole lowpass of what remains. Subtracting it passes the highpart on to the
                // next crossover, so the bands always sum back to the input.
                const auto low = (1.0f - shaper.crossoverCoeffs[b]) * x + shaper.crossoverCoeffs[b] * lowpass;
                lowpass = low;
                x -= low;
                // Band 0, the lowest, passes at unity. Band b uses state b - 1, and bandGain reads
                // the laws at b - 1 as well.
                y += b == 0 ? low : bandGain (bands[channel][b - 1], b, low, windowPosition) * low;
            }

            // The top band is whatever is left after the last crossover.
            y += bandGain (bands[channel][numBands - 1], numBands, x, windowPosition) * x;
            sample = y;
        }
    }

    void advance (int numSamples) { hitCounter = std::max (hitCounter - numSamples, 0); }

    SustainBandState bands[2][SustainShaper::maxCrossovers];

private:
    float bandGain (SustainBandState& s, int band, float signal, int windowPosition) const
    {
        // The RMS envelope is kept as the root of a smoothed square.
        s.envelope = std::sqrt ((1.0f - shaper.rmsCoeff) * (signal * signal) + shaper.rmsCoeff * (s.envelope * s.envelope));
        // The peak jumps up to the envelope at once and otherwise decays by peakDecayCoeff each
        // sample.
        s.peak = s.envelope > s.peak ? s.envelope : s.peak * shaper.peakDecayCoeff;
        const auto threshold = s.peak * shaper.bandThresholds[band - 1];
        auto target = 1.0f;

        // The gain is expanded only below the threshold: the ratio is below 1, so raising it to
        // the exponent gives a value under 1, which is clamped to at most 1 and at least the band
        // floor. For example, an envelope at half the threshold with exponent 2 gives 0.25, unless
        // the floor is higher.
        if (threshold > 1.0e-9f && threshold > s.envelope)
            target = std::max (std::min (std::pow (std::max (s.envelope, 1.0e-9f) / threshold, shaper.bandGainExponents[band - 1]), 1.0f),
                               shaper.bandFloors[band - 1]);

        if (windowPosition >= 0)
            target += (1.0f - target) * shaper.fadeWeight (band, windowPosition);

        if (shaper.settings.amount < 1.0f)
            target = 1.0f + (target - 1.0f) * shaper.settings.amount;

        // The gain rises with riseCoeff while the target is above it and falls with fallCoeff
        // otherwise.
        const auto coeff = target > s.gain ? shaper.riseCoeff : shaper.fallCoeff;
        s.gain = (1.0f - coeff) * target + coeff * s.gain;
        return s.gain;
    }

    const SustainShaper& shaper;
    float lowpasses[2][SustainShaper::maxCrossovers] = {};
    int hitCounter = 0;
};

bool sameState (const SustainShaper& a, const SustainShaper& b)
{
    // Compares envelope, peak, gain and crossover state exactly, over every channel and every
    // crossover slot, and the hit counter as well.
    for (int c = 0; c < SustainShaper::maxChannels; ++c)
    {
        for (int j = 0; j < SustainShaper::maxCrossovers; ++j)
        {
            const auto &x = a.bands[c][j], &y = b.bands[c][j];

            if (x.envelope != y.envelope || x.peak != y.peak || x.gain != y.gain || a.crossoverStates[c][j] != b.crossoverStates[c][j])
                return false;
        }
    }

    return a.hitCounter == b.hitCounter;
}
} // namespace

TEST (SustainShaper, CrossoversAreOctavesFromTheBandStartBelowNineTenthsOfNyquist)
{
    struct Case
    {
        double rate;
        float bandStartHz;
        int count;
        double firstHz, lastHz;
    };

    // The cut-off is 0.9 x Nyquist, e.g. 21600 Hz at 48 kHz. 900 Hz doubles four times to 14400;
    // 28800 Hz would be too high. At 220 Hz a seventh crossover at 14080 Hz would still fit, yet
    // the count stops at six. A start of 150 Hz begins at 200 Hz. At 400 Hz the limit of 180 Hz
    // lies below 1000 Hz, so there are no crossovers.
    for (const auto& c : { Case { 48000.0, 900.0f, 5, 900.0, 14400.0 },
                           Case { 48000.0, 220.0f, 6, 220.0, 7040.0 },
                           Case { 48000.0, 150.0f, 6, 200.0, 6400.0 },
                           Case { 44100.0, 550.0f, 6, 550.0, 17600.0 },
                           Case { 400.0, 1000.0f, 0, 0.0, 0.0 } })
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, band start " << c.bandStartHz);
        SustainSettings settings;
        settings.bandStartHz = c.bandStartHz;
        const auto shaper = preparedShaper (settings, c.rate);
        ASSERT_EQ (shaper.numCrossovers, c.count);

        for (int b = 0; b < c.count; ++b)
            EXPECT_EQ (shaper.crossoverCoeffs[b], (float) std::exp (-twoPi * c.firstHz * std::exp2 (b) / c.rate)) << b;

        if (c.count > 0)
        {
            EXPECT_EQ (shaper.crossoverCoeffs[c.count - 1], (float) std::exp (-twoPi * c.lastHz / c.rate));
        }
    }
}

TEST (SustainShaper, EachBandsLawFollowsItsExponent)
{
    // Band j of N has the exponent e = 1 + (j / N) bandSlope: its threshold lies
    // depth / e dB below the peak, its gain falls with the power (ratio - 1) e and
    // stops at floor x e dB. The decibels below are worked out by hand.
    struct Case
    {
        float bandStartHz, thresholdDepthDb, expansionRatio, floorDb, bandSlope;
        int band;
        double thresholdDb, gainExponent, bandFloorDb;
    };

    for (const auto& c : { Case { 900.0f, 5.0f, 6.0f, -28.0f, 2.2f, 1, -3.4722222, 7.2, -40.32 },  // N = 5, e = 1.44
                           Case { 900.0f, 5.0f, 6.0f, -28.0f, 2.2f, 5, -1.5625, 16.0, -89.6 },      // e = 3.2
                           Case { 220.0f, 22.0f, 1.5f, -4.0f, 0.5f, 3, -17.6, 0.625, -5.0 },        // N = 6, e = 1.25
                           Case { 220.0f, 22.0f, 1.5f, -4.0f, 0.5f, 6, -14.666667, 0.75, -6.0 },    // e = 1.5
                           Case { 1000.0f, -10.0f, 3.0f, 18.0f, 1.0f, 2, -7.1428571, 2.8, -25.2 } }) // N = 5, e = 1.4; signs ignored
    {
        SCOPED_TRACE (testing::Message() << "band " << c.band << " from " << c.bandStartHz << " Hz, slope " << c.bandSlope);
        SustainSettings settings;
        settings.bandStartHz = c.bandStartHz;
        settings.thresholdDepthDb = c.thresholdDepthDb;
        settings.expansionRatio = c.expansionRatio;
        settings.floorDb = c.floorDb;
        settings.bandSlope = c.bandSlope;
        const auto shaper = preparedShaper (settings);

        // Band 1 is the first band above the lowest one, which has no law, so it sits at index 0.
        const auto j = c.band - 1;
        // The threshold is kept as a linear amplitude, so the dB value from the table goes through
        // 10^(dB/20).
        EXPECT_NEAR (shaper.bandThresholds[j], std::pow (10.0, c.thresholdDb / 20.0), 1.0e-6);
        EXPECT_NEAR (shaper.bandGainExponents[j], c.gainExponent, 1.0e-5);
        // The floors are compared as a ratio because values such as -89.6 dB are far below any
        // absolute tolerance.
        EXPECT_NEAR (shaper.bandFloors[j] / std::pow (10.0, c.bandFloorDb / 20.0), 1.0, 1.0e-5);
    }
}

TEST (SustainShaper, DoesNothingAtZeroAmountOrWithoutCrossovers)
{
    struct Case
    {
        double rate;
        float amount;
    };

    for (const auto& c : { Case { 48000.0, 1.0e-4f }, Case { 48000.0, 0.0f }, Case { 400.0, 1.0f } })
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, amount " << c.amount);
        auto shaper = preparedShaper (snare (1.0f), c.rate);
        Drums warmUp (300.0);
        // The warm-up runs with a hit window so that the envelopes, gains and counter all hold
        // values that differ from their reset state.
        shaper.startHitWindow();
        processInBlocks (shaper, warmUp.channels(), warmUp.length());

        auto settings = snare (1.0f);
        settings.amount = c.amount;
        shaper.configure (settings);
        // A hit window started just before the bypassed run must not even move the counter, since
        // sameState also compares hitCounter.
        shaper.startHitWindow();
        // A value copy taken as the snapshot to compare with afterwards.
        const auto before = shaper;
        Drums drums (100.0);
        const auto input = drums.audio[0];
        processInBlocks (shaper, drums.channels(), drums.length());

        EXPECT_EQ (drums.audio[0], input);
        EXPECT_TRUE (sameState (shaper, before));
    }
}

TEST (SustainShaper, ChannelsBeyondThePreparedCountAreLeftAlone)
{
    for (const auto channelCount : { 0, 1 })
    {
        // Prepared for zero or one channel while processing two.
        auto shaper = preparedShaper (snare (1.0f), sampleRate, channelCount);
        Drums drums (500.0);
        const std::vector<float> input[] = { drums.audio[0], drums.audio[1] };
        processInBlocks (shaper, drums.channels(), drums.length());

        // Channel 0 changes only when at least one channel was prepared; channel 1 never changes
        // in either case.
        EXPECT_EQ (drums.audio[0] == input[0], channelCount == 0) << channelCount;
        EXPECT_EQ (drums.audio[1], input[1]) << channelCount;
    }
}

TEST (SustainShaper, BandsRecombineToTheInputWhileEveryGainIsUnity)
{
    // A hit window whose hold outlasts the signal keeps every band at unity.
    auto settings = snare (1.0f);
    settings.bandStartHz = 220.0f;
    settings.postHitHoldMs = 1000.0f;
    auto shaper = preparedShaper (settings);
    Drums drums (500.0);
    const std::vector<float> input[] = { drums.audio[0], drums.audio[1] };
    shaper.startHitWindow();
    processInBlocks (shaper, drums.channels(), drums.length());

    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < input[c].size(); ++i)
            ASSERT_NEAR (drums.audio[c][i], input[c][i], 1.0e-6) << c << ", " << i;
}

TEST (SustainShaper, FadeWeightHoldsThenFallsLinearlyOverTheBandsFade)
{
    // Hold 25 ms = 1200 samples; six crossovers; the top band fades over 15 ms
    // (720 samples), band 1 over 160 x 5/6 + 15/6 = 135.83 ms (6520 samples).
    auto settings = snare (0.5f);
    settings.bandStartHz = 220.0f;
    settings.fadeHighMs = 15.0f;
    const auto shaper = preparedShaper (settings);
    ASSERT_EQ (shaper.numCrossovers, 6);
    // The window is the hold plus 7680 samples (160 ms), longer than band 1's fade of 6520
    // samples, so every band reaches weight 0 before the window ends.
    EXPECT_EQ (shaper.windowLength(), 1200 + 7680);

    struct Case
    {
        int band, windowPosition;
        float weight;
    };

    // The weight is 1 through the hold, then falls linearly over the band's fade: 360 samples into
    // a 720-sample fade it is 0.5. Position -1, outside the window, always gives 0.
    for (const auto& c : { Case { 6, -1, 0.0f },
                           Case { 6, 0, 1.0f },
                           Case { 6, 1199, 1.0f },
                           Case { 6, 1200 + 360, 0.5f },
                           Case { 6, 1200 + 719, 1.0f / 720.0f },
                           Case { 6, 1200 + 720, 0.0f },
                           Case { 1, -1, 0.0f },
                           Case { 1, 1199, 1.0f },
                           Case { 1, 1200 + 3260, 0.5f },
                           Case { 1, 1200 + 6519, 1.0f / 6520.0f },
                           Case { 1, 1200 + 6520, 0.0f },
                           Case { 1, 8879, 0.0f } })
    {
        EXPECT_FLOAT_EQ (shaper.fadeWeight (c.band, c.windowPosition), c.weight) << "band " << c.band << ", t = " << c.windowPosition;
    }
}

TEST (SustainShaper, HitWindowLiftsEveryBandDuringTheHoldAndRunsForItsLength)
{
    auto settings = snare (1.0f);
    settings.bandStartHz = 220.0f;
    settings.fadeHighMs = 15.0f;
    auto shaper = preparedShaper (settings);
    Drums drums (200.0);
    processInBlocks (shaper, drums.channels(), drums.length());
    // Drums followed by 1.5 s of silence drive every band's gain down to its floor, giving the
    // window something to lift.
    processSilence (shaper, 1500.0);

    for (int j = 1; j <= 6; ++j)
        ASSERT_NEAR (shaper.bands[0][j - 1].gain, shaper.bandFloors[j - 1], 1.0e-3) << j;

    // One sample per call from a hit at t = 0: every band rises while held,
    // then turns down at the first window position whose weight is below 1.
    shaper.startHitWindow();
    const auto window = shaper.windowLength();
    float left = 0.0f, right = 0.0f;
    float* channels[] = { &left, &right };
    float previous[6];
    int turnedDown[6] = { -1, -1, -1, -1, -1, -1 };

    for (int j = 0; j < 6; ++j)
        previous[j] = shaper.bands[0][j].gain;

    for (int t = 0; t < window; ++t)
    {
        // The counter counts down from the window length by one per processed sample.
        ASSERT_EQ (shaper.hitCounter, window - t);
        shaper.process (channels, 2, 1);

        for (int j = 0; j < 6; ++j)
        {
            const auto gain = shaper.bands[0][j].gain;

            // During the hold the weight is 1, so every target is unity and no gain may fall.
            if (t < 1200)
            {
                ASSERT_GE (gain, previous[j]) << "band " << j + 1 << ", t = " << t;
            }
            else if (turnedDown[j] < 0 && gain < previous[j])
            {
                // Records the first position at which each band's gain falls after the hold.
                turnedDown[j] = t;
            }

            previous[j] = gain;
        }
    }

    EXPECT_EQ (shaper.hitCounter, 0);

    for (int j = 1; j <= 6; ++j)
    {
        // The first position at which the weight has dropped by at least half a ramp step.
        auto firstFading = 1200;

        // Steps forward until the weight falls below 1 by at least half of one ramp step, 0.5 /
        // fade length.
        while (shaper.fadeWeight (j, firstFading) > 1.0f - 0.5f / shaper.bandFadeLengths[j - 1])
            ++firstFading;

        // The ramp has to begin at once after the hold.
        EXPECT_LE (firstFading, 1201) << j;
        EXPECT_EQ (turnedDown[j - 1], firstFading) << j;
    }

    // The top band's fade ended first, so it has fallen furthest by the end.
    EXPECT_LT (previous[5], previous[0]);
}

TEST (SustainShaper, SteadySineSettlesAtUnityThenItsBandFallsToTheBandFloor)
{
    for (const auto amount : { 1.0f, 0.5f })
    {
        SCOPED_TRACE (amount);
        auto settings = snare (0.5f);
        settings.amount = amount;
        auto shaper = preparedShaper (settings);
        ASSERT_EQ (shaper.numCrossovers, 5);

        // 2546 Hz lies in the middle of band 2 (1800 .. 3600 Hz).
        std::vector<float> left ((size_t) samples (1000.0)), right (left.size());

        for (size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] = 0.3f * (float) std::sin (twoPi * 2546.0 * (double) i / sampleRate);

        // A steady sine holds its envelope at the peak, so band 2 expands nothing and its gain
        // settles near unity.
        processInBlocks (shaper, { left.data(), right.data() }, (int) left.size());
        const auto& band = shaper.bands[0][1];
        EXPECT_GT (band.gain, 0.9999f);
        const auto peakAtStop = band.peak;

        processSilence (shaper, 1000.0);

        // Band 2 of 5 has the exponent 1 + 0.4 x 1.35 = 1.54; with a floor of -16 dB this gives
        // -24.64 dB, about 0.0586, and at amount 0.5 the expected gain is about 0.529.
        const auto exponent = 1.0 + 0.4 * settings.bandSlope;
        const auto bandFloor = std::pow (10.0, -std::abs (settings.floorDb) * exponent / 20.0);
        EXPECT_NEAR (band.gain, 1.0 + (bandFloor - 1.0) * amount, 1.0e-3);
        // 1000 ms of silence decays the peak by e^(-1/0.8), about 0.287, the decay of an 800 ms
        // time constant.
        EXPECT_NEAR (band.peak / peakAtStop, std::exp (-1.0 / 0.8), 3.0e-3);
    }
}

TEST (SustainShaper, LowestBandIsNeverAttenuated)
{
    auto shaper = preparedShaper (snare (1.0f));
    Drums drums (200.0, 0.9f);
    // Loud drums first push the peaks of the upper bands high.
    processInBlocks (shaper, drums.channels(), drums.length());

    // A 50 Hz tone lies almost wholly below the first crossover at 900 Hz.
    std::vector<float> tone ((size_t) samples (500.0));

    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * (float) std::sin (twoPi * 50.0 * (double) i / sampleRate);

    auto left = tone, right = tone;
    processInBlocks (shaper, { left.data(), right.data() }, (int) left.size());

    const auto rms = [] (const std::vector<float>& x)
    {
        auto sum = 0.0;

        // Sums only the last 100 ms (4800 samples); the root of the sum is enough, since only the
        // ratio of two sums is used.
        for (auto i = x.size() - (size_t) samples (100.0); i < x.size(); ++i)
            sum += (double) x[i] * x[i];

        return std::sqrt (sum);
    };

    // The top band, index 4 of the five crossovers at 900 Hz, carries almost none of the 50 Hz
    // tone and has been driven far down.
    EXPECT_LT (shaper.bands[0][4].gain, 0.1f);
    // Yet the tone itself passes at above 99%, because it lives in the lowest band, which is never
    // attenuated.
    EXPECT_GT (rms (left) / rms (tone), 0.99);
}

TEST (SustainShaper, ConfigureAndPrepareKeepTheirOwnShareOfTheState)
{
    auto shaper = preparedShaper (snare (0.5f));
    Drums drums (100.0);
    shaper.startHitWindow();
    processInBlocks (shaper, drums.channels(), drums.length());
    // The window is still running, so the later checks can see whether prepare clears it.
    ASSERT_GT (shaper.hitCounter, 0);
    const auto before = shaper;

    // configure replaces the settings but must leave every envelope, peak, gain, crossover state
    // and the counter untouched.
    shaper.configure (snare (1.0f));
    EXPECT_TRUE (sameState (shaper, before));
    EXPECT_EQ (shaper.settings.floorDb, -28.0f);

    // prepare clears the running state and recomputes hold times for the new rate: 25 ms at 44.1
    // kHz is 1102 samples.
    shaper.prepare (44100.0, 2);
    EXPECT_EQ (shaper.hitCounter, 0);
    EXPECT_EQ (shaper.bands[1][0].gain, 1.0f);
    EXPECT_EQ (shaper.crossoverStates[1][0], 0.0f);
    EXPECT_EQ (shaper.holdSamples, (int) (25.0 * 0.001 * 44100.0));
}

// The envelopes kept as squares and the power from FastMath: within 1e-5 of the plain
// laws, on both channels, through hit windows and in blocks of any length.
TEST (SustainShaper, MatchesThePlainLawsWithinTheApproximationsBound)
{
    struct Case
    {
        float bandStartHz, amount;
        int blockSize;
    };

    // Blocks of 512, an odd 37, and 1000 at half amount, with band starts that give different
    // crossover counts.
    for (const auto& c : { Case { 900.0f, 1.0f, 512 }, Case { 220.0f, 1.0f, 37 }, Case { 550.0f, 0.5f, 1000 } })
    {
        SCOPED_TRACE (testing::Message() << "band start " << c.bandStartHz << ", amount " << c.amount << ", blocks of " << c.blockSize);
        auto settings = snare (1.0f);
        settings.bandStartHz = c.bandStartHz;
        settings.fadeHighMs = 40.0f;
        settings.amount = c.amount;
        auto shaper = preparedShaper (settings);
        ReferenceShaper reference (shaper);

        Drums drums (1000.0);
        std::vector<float> expected[] = { drums.audio[0], drums.audio[1] };
        auto worst = 0.0f, loudest = 0.0f;

        for (int offset = 0; offset < drums.length(); offset += c.blockSize)
        {
            const auto length = std::min (c.blockSize, drums.length() - offset);

            // A hit window starts in the block that contains a burst onset, at a multiple of 9600
            // samples, in both shapers alike.
            if (offset % samples (200.0) < c.blockSize) // with every hit
            {
                shaper.startHitWindow();
                reference.startHitWindow();
            }

            float* block[] = { drums.audio[0].data() + offset, drums.audio[1].data() + offset };
            shaper.process (block, 2, length);

            for (int ch = 0; ch < 2; ++ch)
            {
                // The reference processes a copy of the same stretch for each channel, then
                // advances its counter once per block, as the shaper does.
                std::vector<float> part (expected[ch].begin() + offset, expected[ch].begin() + offset + length);
                reference.process (part, ch);

                for (int i = 0; i < length; ++i)
                {
                    worst = std::max (worst, std::abs (block[ch][i] - part[(size_t) i]));
                    loudest = std::max (loudest, std::abs (part[(size_t) i]));
                }
            }

            reference.advance (length);
        }

        // The error bound is relative to the loudest reference sample.
        EXPECT_LT (worst, 1.0e-5f * loudest);

        for (int j = 0; j < shaper.numCrossovers; ++j)
        {
            // Channel 1 is checked too, so its state must advance as independently as channel 0's.
            EXPECT_NEAR (shaper.bands[1][j].envelope, reference.bands[1][j].envelope, 1.0e-5f * reference.bands[1][j].envelope) << j;
            EXPECT_NEAR (shaper.bands[1][j].gain, reference.bands[1][j].gain, 1.0e-5f) << j;
        }
    }
}

TEST (SustainShaper, ExpanderKernelsOfEveryLevelGiveTheSameBits)
{
    ExpanderLaws laws;
    laws.rmsCoeff = 0.9958f;
    laws.peakDecayCoeff = 0.99997f;
    laws.riseCoeff = 0.98f;
    laws.fallCoeff = 0.99977f;
    laws.amount = 0.7f;

    for (int lane = 0; lane < ExpanderLanes::count; ++lane)
    {
        laws.thresholds[lane] = 0.2f + 0.05f * (float) lane;
        laws.exponents[lane] = 0.5f + 1.3f * (float) lane;
        laws.floors[lane] = 0.3f / (float) (lane + 1);
        laws.fadeEnds[lane] = 40.0f + 7.0f * (float) lane;
        laws.fadeLengths[lane] = 30.0f + 5.0f * (float) lane;
        // The fade divisors equal the fade lengths, which gives a ramp from 1 to 0 across each
        // fade.
        laws.fadeDivisors[lane] = laws.fadeLengths[lane];
    }

    std::mt19937 generator (11);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> signals ((size_t) ExpanderLanes::chunkFloats, 0.0f);

    // One state per level; all start alike and get identical input, so any difference in their
    // arithmetic shows up.
    ExpanderStates states[3];
    const KernelLevel levels[] = { KernelLevel::sse2, KernelLevel::avx2, KernelLevel::avx512 };

    // Odd chunk lengths, decaying bursts and silence; the hit window ends inside a chunk.
    for (int chunk = 0; chunk < 40; ++chunk)
    {
        // Every third chunk is full length; the others have between 37 and 63 samples.
        const auto numSamples = chunk % 3 == 0 ? ExpanderLanes::maxSamples : 37 + chunk % 27;
        // Levels fall as e^(-0.3 k) for k from 0 to 5, and every seventh chunk is silent.
        const auto level = chunk % 7 == 6 ? 0.0f : std::exp (-0.3f * (float) (chunk % 7));
        std::fill (signals.begin(), signals.end(), 0.0f);

        for (int e = 0; e < numSamples * ExpanderLanes::count; ++e)
            signals[(size_t) e] = level * noise (generator);

        std::vector<float> outputs[3];

        for (int l = 0; l < 3; ++l)
        {
            // Unsupported levels are skipped; the first level's output serves as the reference for
            // the others.
            if (! isKernelLevelSupported (levels[l]))
                continue;

            outputs[l].assign ((size_t) ExpanderLanes::chunkFloats, 0.0f);
            expanderKernelFor (levels[l]) (laws, states[l], signals.data(), outputs[l].data(), numSamples, chunk * 10, 50 - chunk * 3);

            for (int e = 0; e < numSamples * ExpanderLanes::count; ++e)
                ASSERT_EQ (std::memcmp (&outputs[0][(size_t) e], &outputs[l][(size_t) e], sizeof (float)), 0) << "level " << l << ", chunk " << chunk << ", element " << e;

            for (int lane = 0; lane < ExpanderLanes::count; ++lane)
            {
                // The running states must stay identical too, or the levels would drift apart over
                // later chunks.
                ASSERT_EQ (states[l].envelopePowers[lane], states[0].envelopePowers[lane]);
                ASSERT_EQ (states[l].peaks[lane], states[0].peaks[lane]);
                ASSERT_EQ (states[l].gains[lane], states[0].gains[lane]);
            }
        }
    }
}
