/*
 * For each spectral frame, every channel's input ring is analysed, a gain mask is built and the
 * frame is resynthesised. The mask starts at 1 and takes the band expander's reduction. Only when
 * the model is loaded and active does it also take the model's mask: low bins held at 1, reduction
 * faded above 10 kHz, smoothed with instant rise and slow release, then raised to the De-Bleed
 * amount. A two-band onset detector skips that last step for protectFrames after a hit and allows
 * a new hit only every holdoffFrames. Followers, counters and smoothed masks are kept per channel,
 * for two channels at most.
 */
#include "QuelfaProcessor.h"

#include "FastMath.h"

#include <cmath>

namespace
{
constexpr float onsetHighBandLowHz = 3000.0f;
constexpr float onsetHighBandHighHz = 9000.0f;
constexpr float fadeStartHz = 10000.0f;
constexpr float fadeDepthAtTop = 0.67f;
constexpr float activityThreshold = 1.0e-4f;
constexpr float followerFloor = 1.0e-9f;
constexpr float dbFloor = -60.0f;

/** One band of the onset detector: returns the fast follower's lead over the
    slow one, in dB, and advances both. */
float followBand (float level, float& fast, float& slow, float fastRelease, float slowCoeff)
{
    // The fast follower jumps up at once and releases by fastRelease. The ratio is taken before
    // the slow one moves, so a hit is compared with the level before it.
    fast = level > fast ? level : (1.0f - fastRelease) * level + fastRelease * fast;
    const auto ratio = fast / std::max (slow, followerFloor);
    slow = (1.0f - slowCoeff) * level + slowCoeff * slow;
    // For example, fast 0.2 over slow 0.05 gives a ratio of 4, about 12 dB; a zero ratio reads as
    // -60 dB.
    return ratio > 0.0f ? std::max (20.0f * std::log10 (ratio), dbFloor) : dbFloor;
}

/** maskOut[k] *= the smoothed mask raised to the De-Bleed amount, kept between the
    floor and 1. The common amounts are exact (0 leaves the mask alone, 1 is the
    identity, 0.5 the square root); others take FastMath::pow, within 2e-6 of powf. */
void applyMaskExponent (const float* smoothed, float amount, float floor, float* maskOut, int numBins)
{
    const auto applyFactors = [=] (auto power)
    {
        for (int k = 0; k < numBins; ++k)
        {
            const auto v = power (smoothed[k]);
            // A power below floor is raised to floor, and one above 1 is capped at 1.
            maskOut[k] *= floor > v ? floor : std::min (1.0f, v);
        }
    };

    if (amount == 0.0f)
        return;

    if (amount == 1.0f)
        applyFactors ([] (float x) { return x; });
    else if (amount == 0.5f)
        applyFactors ([] (float x) { return std::sqrt (x); });
    else
        applyFactors ([amount] (float x) { return x > 0.0f ? FastMath::pow (x, amount) : 0.0f; });
}
} // namespace

void SpectralEngine::processFrame (const FrameContext& context)
{
    for (int c = 0; c < numChannels; ++c)
    {
        analyseFrame (inputRings[c], magnitudes[c]);
        // The one frameMask is rebuilt for each channel and used before the next channel
        // overwrites it.
        QuelfaProcessor::computeFrameMask (context, c, magnitudes[c], frameMask);
        synthesiseFrame (c);
    }
}

float QuelfaProcessor::bandRms (const float* magnitudes, int numBins, float binWidth, float lowHz, float highHz)
{
    // Bin 0 (DC) is skipped and the range always holds at least one bin; at a bin width of 20 Hz,
    // 3000–9000 Hz covers bins 150 to 449.
    auto lo = (int) (lowHz / binWidth);
    lo = lo < 1 ? 1 : std::min (lo, numBins - 1);
    auto hi = (int) (highHz / binWidth);
    hi = hi < lo + 1 ? lo + 1 : std::min (hi, numBins);

    auto sum = 0.0f;
    for (int k = lo; k < hi; ++k)
        sum += magnitudes[k] * magnitudes[k];

    return std::sqrt (sum / (float) (hi - lo));
}

void QuelfaProcessor::computeFrameMask (const FrameContext& context, int channel, const float* magnitudes, float* maskOut)
{
    constexpr int bins = SpectralEngine::numBins;
    auto& p = context.processor;
    // Channels above 1 share the state of channel 1.
    const auto ci = juce::jlimit (0, 1, channel);

    std::fill (maskOut, maskOut + bins, 1.0f);
    p.bandExpander.process (channel, magnitudes, maskOut);

    // The bins span 0 Hz to half the prepared rate.
    const auto binWidth = (float) (p.preparedRate.load (std::memory_order_relaxed) / (2.0 * (bins - 1)));

    const auto lowLevel = bandRms (magnitudes, bins, binWidth, context.profile.lowCutHz, context.profile.highCutHz);
    const auto highLevel = bandRms (magnitudes, bins, binWidth, onsetHighBandLowHz, onsetHighBandHighHz);
    const auto lowDb = followBand (lowLevel, p.onsetFastLow[ci], p.onsetSlowLow[ci], p.onsetFastRelease, p.onsetSlowCoeff);
    const auto highDb = followBand (highLevel, p.onsetFastHigh[ci], p.onsetSlowHigh[ci], p.onsetFastRelease, p.onsetSlowCoeff);
    const auto onsetDb = std::min (lowDb, highDb); // both bands must jump together

    if (p.holdoffCount[ci] > 0)
        --p.holdoffCount[ci];

    // A trigger needs the onset above the threshold and the holdoff run out; it restarts both the
    // holdoff and the protection count.
    if (onsetDb > p.onsetThresholdDb && p.holdoffCount[ci] == 0)
    {
        p.holdoffCount[ci] = p.holdoffFrames;
        p.protectCount[ci] = p.protectFrames;
    }
    else if (p.protectCount[ci] > 0)
    {
        --p.protectCount[ci];
    }

    const auto modelActive = context.modelControl[0];
    const auto modelFloor = context.modelControl[1];

    // Without an active model the mask keeps only the band expander's reduction.
    if (! context.modelLoaded || ! (modelActive > activityThreshold))
        return;

    auto* mask = p.modelMask.data();
    context.model.computeMask (channel, magnitudes, mask, bins);

    // Bins below the profile's model limit keep no model reduction; a negative count leaves the
    // mask as it is.
    const auto lowLimitBins = (int) (context.profile.modelLowLimitHz / binWidth);
    if (lowLimitBins >= 0)
        std::fill (mask, mask + std::min (lowLimitBins, bins), 1.0f);

    // Keep the full reduction at 10 kHz and a third of it at the top bin.
    const auto fadeStart = juce::jlimit (0, bins, (int) (fadeStartHz / binWidth));
    for (int k = fadeStart; k < bins; ++k)
    {
        const auto t = juce::jlimit (0.0f, 1.0f, (float) (k - fadeStart) / (float) std::max (bins - fadeStart, 1));
        // The reduction is scaled by 1 - 0.67t, so a mask of 0.4 at the top bin (t near 1) becomes
        // about 0.8.
        mask[k] = 1.0f - (1.0f - fadeDepthAtTop * t) * (1.0f - mask[k]);
    }

    auto* smoothed = p.smoothedMasks[ci].data();
    const auto release = p.maskRelease;

    for (int k = 0; k < bins; ++k)
    {
        const auto g = juce::jlimit (0.0f, 1.0f, mask[k]);
        const auto sm = smoothed[k];
        // Less reduction takes effect at once, while more reduction creeps in at maskRelease per
        // frame.
        smoothed[k] = g > sm ? g : (1.0f - release) * g + release * sm;
    }

    // During onset protection the network keeps running but the drum's attack passes untouched.
    if (p.protectCount[ci] <= 0)
        applyMaskExponent (smoothed, context.amount, modelFloor, maskOut, bins);
}
