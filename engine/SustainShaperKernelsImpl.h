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

/** Three passes: the envelope and peak recursions, row by row; the gain targets, which
    hold the powers and depend on nothing but the current sample's values, over the
    packed lanes of all rows at once, so no vector works on empty lanes; the gain
    recursion and the gains applied. Vectors reach past the end of a row into the
    next, whose own values overwrite what spilled over. Lanes supplies Float (a vector
    of width floats) and sqrt for it. */
template <typename Lanes>
void runExpanders (const ExpanderLaws& laws, ExpanderStates& states, const float* signals, float* outputs,
                   int numSamples, int firstWindowPosition, int windowSamplesLeft)
{
    using Float = typename Lanes::Float;
    constexpr int width = Lanes::width;
    constexpr int count = ExpanderLanes::count;
    constexpr int vectorsPerRow = (count + width - 1) / width;

    alignas (64) float envelopes[ExpanderLanes::chunkFloats + 3 * width], peaks[ExpanderLanes::chunkFloats + 3 * width];
    alignas (64) float targets[ExpanderLanes::chunkFloats + 3 * width];

    {
        const auto rms = laws.rmsCoeff, decay = laws.peakDecayCoeff;
        Float envelopePower[vectorsPerRow], envelope[vectorsPerRow], peak[vectorsPerRow];

        for (int v = 0; v < vectorsPerRow; ++v)
        {
            envelopePower[v] = loadLanes<Float> (states.envelopePowers + v * width);
            envelope[v] = loadLanes<Float> (states.envelopes + v * width);
            peak[v] = loadLanes<Float> (states.peaks + v * width);
        }

        for (int i = 0; i < numSamples; ++i)
        {
            for (int v = 0; v < vectorsPerRow; ++v)
            {
                const auto lane = i * count + v * width;
                const auto x = loadLanes<Float> (signals + lane);
                envelopePower[v] = (1.0f - rms) * (x * x) + rms * envelopePower[v];
                envelope[v] = Lanes::sqrt (envelopePower[v]);
                peak[v] = envelope[v] > peak[v] ? envelope[v] : peak[v] * decay;
                storeLanes (envelopes + lane, envelope[v]);
                storeLanes (peaks + lane, peak[v]);
            }
        }

        for (int v = 0; v < vectorsPerRow; ++v)
        {
            storeLanes (states.envelopePowers + v * width, envelopePower[v]);
            storeLanes (states.envelopes + v * width, envelope[v]);
            storeLanes (states.peaks + v * width, peak[v]);
        }
    }

    // The last vectors reach past the last row: give them defined values.
    const auto numElements = numSamples * count;
    const auto paddedElements = (numElements + 3 * width - 1) / (3 * width) * (3 * width);

    for (int e = numElements; e < paddedElements + width; ++e)
    {
        envelopes[e] = peaks[e] = 0.0f;
        targets[e] = 1.0f;
    }

    {
        // The lane of element e is e mod count: the laws repeat every three vectors,
        // which together span a whole number of rows.
        constexpr int patterns = 3;
        constexpr int rowsPerGroup = patterns * width / count;
        static_assert (patterns * width % count == 0);

        Float threshold[patterns], exponent[patterns], bandFloor[patterns];
        Float fadeEnd[patterns], fadeLength[patterns], fadeDivisor[patterns], rowOffset[patterns];

        for (int k = 0; k < patterns; ++k)
        {
            alignas (64) float lanes[7][width];

            for (int l = 0; l < width; ++l)
            {
                const auto element = k * width + l;
                const auto lane = element % count;
                lanes[0][l] = laws.thresholds[lane];
                lanes[1][l] = laws.exponents[lane];
                lanes[2][l] = laws.floors[lane];
                lanes[3][l] = laws.fadeEnds[lane];
                lanes[4][l] = laws.fadeLengths[lane];
                lanes[5][l] = laws.fadeDivisors[lane];
                lanes[6][l] = (float) (element / count);
            }

            threshold[k] = loadLanes<Float> (lanes[0]);
            exponent[k] = loadLanes<Float> (lanes[1]);
            bandFloor[k] = loadLanes<Float> (lanes[2]);
            fadeEnd[k] = loadLanes<Float> (lanes[3]);
            fadeLength[k] = loadLanes<Float> (lanes[4]);
            fadeDivisor[k] = loadLanes<Float> (lanes[5]);
            rowOffset[k] = loadLanes<Float> (lanes[6]);
        }

        const auto one = FastMath::broadcast<Float> (1.0f);
        const auto guard = FastMath::broadcast<Float> (1.0e-9f);
        const auto amount = laws.amount;
        const auto scaled = amount < 1.0f;

        for (int group = 0; group * patterns * width < numElements; ++group)
        {
            const auto firstRow = group * rowsPerGroup;

            for (int k = 0; k < patterns; ++k)
            {
                const auto element = (group * patterns + k) * width;
                const auto envelope = loadLanes<Float> (envelopes + element);

                // pow from FastMath, within 2e-6 of powf; below the floor it is only clamped.
                const auto bandThreshold = loadLanes<Float> (peaks + element) * threshold[k];
                const auto ratio = FastMath::maximum (envelope, guard) / bandThreshold;
                const auto law = FastMath::maximum (FastMath::minimum (FastMath::pow (ratio, exponent[k]), one), bandFloor[k]);
                auto target = ((bandThreshold > 1.0e-9f) & (bandThreshold > envelope)) ? law : one;

                if (firstRow < windowSamplesLeft)
                {
                    const auto row = rowOffset[k] + (float) firstRow;
                    const auto remaining = fadeEnd[k] - (row + (float) firstWindowPosition);
                    const auto weight = remaining <= 0.0f ? one - one : (remaining > fadeLength[k] ? one : remaining / fadeDivisor[k]);
                    target = row < (float) windowSamplesLeft ? target + (1.0f - target) * weight : target;
                }

                if (scaled)
                    target = 1.0f + (target - 1.0f) * amount;

                storeLanes (targets + element, target);
            }
        }
    }

    {
        const auto rise = laws.riseCoeff, fall = laws.fallCoeff;
        Float gain[vectorsPerRow];

        for (int v = 0; v < vectorsPerRow; ++v)
            gain[v] = loadLanes<Float> (states.gains + v * width);

        for (int i = 0; i < numSamples; ++i)
        {
            for (int v = 0; v < vectorsPerRow; ++v)
            {
                const auto lane = i * count + v * width;
                const auto target = loadLanes<Float> (targets + lane);
                gain[v] = target > gain[v] ? (1.0f - rise) * target + rise * gain[v] : (1.0f - fall) * target + fall * gain[v];
                storeLanes (outputs + lane, gain[v] * loadLanes<Float> (signals + lane));
            }
        }

        for (int v = 0; v < vectorsPerRow; ++v)
            storeLanes (states.gains + v * width, gain[v]);
    }
}
} // namespace
