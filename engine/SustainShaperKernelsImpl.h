#pragma once

#include "FastMath.h"
#include "SustainShaperKernels.h"

#include <cstring>

// Included only by the per-instruction-set kernel files; everything here has internal
// linkage (see BleedModelKernelsImpl.h).
namespace
{
template <typename Float>
Float loadLanes (const float* source)
{
    Float value;
    std::memcpy (&value, source, sizeof (value));
    return value;
}

template <typename Float>
void storeLanes (float* destination, Float value)
{
    std::memcpy (destination, &value, sizeof (value));
}

/** Three passes over the samples: the envelope and peak recursions; the gain targets,
    which hold the powers and depend on nothing but the current sample's values, so
    the processor overlaps them freely; the gain recursion and the gain applied.
    Lanes supplies Float (a vector of width floats) and sqrt for it. */
template <typename Lanes>
void runExpanders (const ExpanderLaws& laws, ExpanderStates& states, const float (*signals)[ExpanderLanes::count],
                   float (*outputs)[ExpanderLanes::count], int numSamples, int firstWindowPosition, int windowSamplesLeft)
{
    using Float = typename Lanes::Float;
    constexpr int width = Lanes::width;
    constexpr int numVectors = ExpanderLanes::count / width;

    // Per sample: the envelopes, then the gain targets.
    alignas (64) float envelopes[maxExpanderSamples][ExpanderLanes::count];
    alignas (64) float peaks[maxExpanderSamples][ExpanderLanes::count];
    const auto rms = laws.rmsCoeff, decay = laws.peakDecayCoeff;

    for (int v = 0; v < numVectors; ++v)
    {
        const auto lane = v * width;
        auto envelopePower = loadLanes<Float> (states.envelopePowers + lane);
        auto envelope = loadLanes<Float> (states.envelopes + lane);
        auto peak = loadLanes<Float> (states.peaks + lane);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = loadLanes<Float> (signals[i] + lane);
            envelopePower = (1.0f - rms) * (x * x) + rms * envelopePower;
            envelope = Lanes::sqrt (envelopePower);
            peak = envelope > peak ? envelope : peak * decay;
            storeLanes (envelopes[i] + lane, envelope);
            storeLanes (peaks[i] + lane, peak);
        }

        storeLanes (states.envelopePowers + lane, envelopePower);
        storeLanes (states.envelopes + lane, envelope);
        storeLanes (states.peaks + lane, peak);
    }

    const auto one = FastMath::broadcast<Float> (1.0f);
    const auto guard = FastMath::broadcast<Float> (1.0e-9f);
    const auto amount = laws.amount;
    const auto scaled = amount < 1.0f;

    for (int v = 0; v < numVectors; ++v)
    {
        const auto lane = v * width;
        const auto threshold = loadLanes<Float> (laws.thresholds + lane);
        const auto exponent = loadLanes<Float> (laws.exponents + lane);
        const auto bandFloor = loadLanes<Float> (laws.floors + lane);
        const auto fadeEnd = loadLanes<Float> (laws.fadeEnds + lane);
        const auto fadeLength = loadLanes<Float> (laws.fadeLengths + lane);
        const auto fadeDivisor = loadLanes<Float> (laws.fadeDivisors + lane);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto envelope = loadLanes<Float> (envelopes[i] + lane);

            // pow from FastMath, within 2e-6 of powf; below the floor it is only clamped.
            const auto bandThreshold = loadLanes<Float> (peaks[i] + lane) * threshold;
            const auto ratio = FastMath::maximum (envelope, guard) / bandThreshold;
            const auto law = FastMath::maximum (FastMath::minimum (FastMath::pow (ratio, exponent), one), bandFloor);
            auto target = ((bandThreshold > 1.0e-9f) & (bandThreshold > envelope)) ? law : one;

            if (i < windowSamplesLeft)
            {
                const auto remaining = fadeEnd - (float) (firstWindowPosition + i);
                const auto weight = remaining <= 0.0f ? one - one : (remaining > fadeLength ? one : remaining / fadeDivisor);
                target = target + (1.0f - target) * weight;
            }

            if (scaled)
                target = 1.0f + (target - 1.0f) * amount;

            storeLanes (outputs[i] + lane, target);
        }
    }

    const auto rise = laws.riseCoeff, fall = laws.fallCoeff;

    for (int v = 0; v < numVectors; ++v)
    {
        const auto lane = v * width;
        auto gain = loadLanes<Float> (states.gains + lane);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto target = loadLanes<Float> (outputs[i] + lane);
            gain = target > gain ? (1.0f - rise) * target + rise * gain : (1.0f - fall) * target + fall * gain;
            storeLanes (outputs[i] + lane, gain * loadLanes<Float> (signals[i] + lane));
        }

        storeLanes (states.gains + lane, gain);
    }
}
} // namespace
