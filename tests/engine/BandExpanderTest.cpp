/*
 * Exercises the band expander on its own. It checks how prepare and configure lay the 513 bins out
 * into bands, and how process lowers the caller's mask in those bands once the level falls after a
 * hit. It also covers how channels map onto the two sets of band states and what resetState
 * clears. Every frame fed in is flat, so each band's level equals the given magnitude, and the
 * expected masks can be derived in closed form from the attack, release and threshold recursions.
 */
#include "BandExpander.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace
{
// 513 bins, as a 1024-point real spectrum gives; at 48 kHz each bin is 48000 / 1024 = 46.875 Hz
// wide.
constexpr int numBins = 513;
using Bands = std::vector<std::pair<int, int>>;

struct LayoutCase
{
    double sampleRate;
    float bandStartHz;
    Bands bands;
};

// Bands are half-open [lo, hi) bin ranges, and each band starts where the previous one ends.
Bands layoutOf (const BandExpander& expander)
{
    Bands bands;

    for (int b = 0; b < expander.numBands; ++b)
        bands.emplace_back (expander.bandLo[b], expander.bandHi[b]);

    return bands;
}

BandExpander preparedExpander (float amount)
{
    BandExpander expander;
    expander.prepare (48000.0);
    BandExpanderSettings settings;
    settings.amount = amount;
    expander.configure (settings);
    return expander;
}

/** Runs one frame in which every bin has the same magnitude, so each band's RMS is that level. */
std::vector<float> processFlatFrame (BandExpander& expander, int channel, float level)
{
    const std::vector<float> magnitudes (numBins, level);
    // The mask starts at unity, so bins outside every band, which process leaves alone, read as 1.
    std::vector<float> mask (numBins, 1.0f);
    expander.process (channel, magnitudes.data(), mask.data());
    return mask;
}
} // namespace

TEST (BandExpander, LayoutFollowsSampleRateAndBandStart)
{
    // Worked example: 900 Hz / 46.875 Hz is bin 19.2, so the first band starts at bin 20. In every
    // case the last band ends at bin 512.
    const std::vector<LayoutCase> cases{
        {48000.0, 900.0f, {{20, 31}, {31, 50}, {50, 79}, {79, 126}, {126, 202}, {202, 323}, {323, 512}}},
        {48000.0, 220.0f, {{5, 8}, {8, 13}, {13, 20}, {20, 31}, {31, 50}, {50, 79}, {79, 126}, {126, 202}, {202, 323}, {323, 512}}},
        {44100.0, 550.0f, {{13, 21}, {21, 33}, {33, 53}, {53, 84}, {84, 134}, {134, 215}, {215, 343}, {343, 512}}},
        // Start raised to 100 Hz; 100..160 Hz lies inside bin 2 and makes no band.
        {96000.0, 50.0f, {{2, 3}, {3, 5}, {5, 7}, {7, 12}, {12, 18}, {18, 29}, {29, 46}, {46, 74}, {74, 118}, {118, 188}, {188, 301}, {301, 481}, {481, 512}}},
        // A start at or above Nyquist leaves nothing to expand.
        {48000.0, 24000.0f, {}},
    };

    for (const auto& layoutCase : cases)
    {
        BandExpander expander;
        expander.prepare (layoutCase.sampleRate);
        BandExpanderSettings settings;
        settings.bandStartHz = layoutCase.bandStartHz;
        expander.configure (settings);

        EXPECT_EQ (layoutOf (expander), layoutCase.bands) << layoutCase.sampleRate << " Hz, start " << layoutCase.bandStartHz;
    }
}

// Amount 1 is used for the first frame so that the hit leaves non-zero envelope and peak values to
// compare against.
TEST (BandExpander, ZeroAmountLeavesMaskAndStatesUntouched)
{
    auto expander = preparedExpander (1.0f);
    processFlatFrame (expander, 0, 1.0f);
    const auto envelopeBefore = expander.states[0][0].envelope;
    const auto peakBefore = expander.states[0][0].peak;

    auto settings = expander.settings;
    settings.amount = 0.0f;
    expander.configure (settings);
    // A much quieter frame would lower the mask if the expander ran at all, so unity here shows
    // that amount 0 skips the work.
    const auto mask = processFlatFrame (expander, 0, 0.01f);

    EXPECT_TRUE (std::all_of (mask.begin(), mask.end(), [] (float g)
                              { return g == 1.0f; }));
    EXPECT_EQ (expander.states[0][0].envelope, envelopeBefore);
    EXPECT_EQ (expander.states[0][0].peak, peakBefore);
}

// A fresh state has no peak, so the first frame counts as a hit and passes at unity.
TEST (BandExpander, NewHitPassesAtUnity)
{
    auto expander = preparedExpander (1.0f);
    const auto mask = processFlatFrame (expander, 0, 0.5f);

    EXPECT_TRUE (std::all_of (mask.begin(), mask.end(), [] (float g)
                              { return g == 1.0f; }));
}

TEST (BandExpander, SteadyBleedAfterAHitIsExpandedDownToTheFloor)
{
    struct Case
    {
        float bleedLevel, amount;
    };

    // 0.05 lands in the expansion range, 0.001 on the floor.
    for (const auto& [bleedLevel, amount] : {Case{0.05f, 1.0f}, Case{0.05f, 0.5f}, Case{0.001f, 1.0f}, Case{0.001f, 0.5f}})
    {
        auto expander = preparedExpander (amount);
        processFlatFrame (expander, 0, 1.0f);

        // 120 hops of 5.33 ms each is about 640 ms of steady bleed.
        constexpr int bleedFrames = 120;
        std::vector<float> mask;

        for (int frame = 0; frame < bleedFrames; ++frame)
        {
            expander.configure (expander.settings); // as every block does; must not disturb the band states
            mask = processFlatFrame (expander, 0, bleedLevel);
        }

        // Closed forms of the per-frame recursions after one hit frame at level 1.
        const auto hopMs = 256000.0 / 48000.0;
        // The attack and release coefficients are one-pole factors per hop for 3 ms and 120 ms.
        // After the hit frame the envelope is 1 - attack, and it then decays toward the bleed
        // level at the release rate.
        const auto attack = std::exp (-hopMs / 3.0), release = std::exp (-hopMs / 120.0);
        const auto envelope = bleedLevel + ((1.0 - attack) - bleedLevel) * std::pow (release, bleedFrames);
        // The threshold starts 12 dB below the hit and decays with a 600 ms time constant. The
        // gain is the envelope-to-threshold ratio squared, clamped between a -24 dB floor and 1,
        // and is then blended toward unity by the amount.
        const auto threshold = std::exp (-hopMs * bleedFrames / 600.0) * std::pow (10.0, -12.0 / 20.0);
        const auto expanded = std::clamp (std::pow (envelope / threshold, 2.0), std::pow (10.0, -24.0 / 20.0), 1.0);
        const auto expected = 1.0 + (expanded - 1.0) * amount;

        SCOPED_TRACE (testing::Message() << "bleed " << bleedLevel << ", amount " << amount);
        // Guards the test itself: a case that did not expand would pass trivially.
        ASSERT_LT (expanded, 1.0);

        for (int k = 0; k < numBins; ++k)
        {
            const auto inBand = k >= expander.bandLo[0] && k < expander.bandHi[expander.numBands - 1];
            // The tolerance is relative to the expected gain, so floor gains near 0.063 are held
            // as tightly as larger ones.
            ASSERT_NEAR (mask[(size_t)k], inBand ? expected : 1.0, 1.0e-4 * expected) << "bin " << k;
        }
    }
}

TEST (BandExpander, ChannelsBeyondTheSecondShareStatesModuloTwo)
{
    auto expander = preparedExpander (1.0f);
    processFlatFrame (expander, 0, 1.0f);

    // Channel 2 maps to state 0, so these frames continue the bleed after channel 0's hit.
    for (int frame = 0; frame < 120; ++frame)
        processFlatFrame (expander, 2, 0.01f);

    // Bin 100 lies in the band from 79 to 126.
    EXPECT_LT (processFlatFrame (expander, 2, 0.01f)[100], 0.5f);
    EXPECT_EQ (expander.states[1][0].peak, 0.0f);

    // Channel 3 uses channel 1's fresh state: its first frame is a new hit.
    EXPECT_EQ (processFlatFrame (expander, 3, 0.01f)[100], 1.0f);
    EXPECT_GT (expander.states[1][0].peak, 0.0f);
}

TEST (BandExpander, ResetStateClearsBandsButKeepsLayout)
{
    auto expander = preparedExpander (1.0f);
    processFlatFrame (expander, 0, 1.0f);
    processFlatFrame (expander, 1, 1.0f);
    expander.resetState();

    for (const auto& channelStates : expander.states)
        for (const auto& state : channelStates)
            ASSERT_TRUE (state.envelope == 0.0f && state.peak == 0.0f);

    // The count matches the 7 bands of the 48 kHz, 900 Hz layout, so resetting leaves the band
    // edges in place.
    EXPECT_EQ (expander.numBands, 7);
}
