/*
 * Splits each channel into bands with a chain of one-pole crossovers and runs an expander on each
 * band, with a law that depends on the band's height and on a window started by a hit. configure
 * derives the crossover coefficients, time constants and per-band laws from the settings and the
 * sample rate, then copies the laws into per-lane arrays for the vector expander kernel. process
 * splits chunks of samples into bands, runs the kernel over every band and channel lane, and sums
 * the bands back in order. Crossover and expander states stay in member arrays between calls.
 * startHitWindow arms the window that process counts down.
 */
#include "SustainShaper.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <xmmintrin.h>

namespace
{
constexpr double twoPi = 6.283185307179586476925;

float timeConstantCoeff (double milliseconds, double sampleRate)
{
    // Example: 10 ms at 48000 Hz gives e^(-1/480) ≈ 0.9979.
    return (float) std::exp (-1.0 / (milliseconds * 0.001 * sampleRate));
}

int millisecondsToSamples (double milliseconds, double sampleRate)
{
    // Truncates, e.g. 2.5 ms at 44100 Hz gives 110 (from 110.25).
    return (int) (milliseconds * 0.001 * sampleRate);
}
} // namespace

// The expander kernel is chosen once, for the widest level the processor supports.
SustainShaper::SustainShaper()
    : runExpanders (expanderKernelFor (widestKernelLevel()))
{
    reset();
}

void SustainShaper::prepare (double newSampleRate, int newChannelCount)
{
    sampleRate = newSampleRate;
    // process handles only the smaller of this count and the number of channels it is given.
    channelCount = std::clamp (newChannelCount, 0, maxChannels);
    // Reruns with the stored settings because every coefficient depends on the new sample rate,
    // which must be set first.
    configure (settings);
    reset();
}

void SustainShaper::configure (const SustainSettings& newSettings)
{
    settings = newSettings;
    const auto sr = sampleRate;

    numCrossovers = 0;
    // Crossovers start at bandStartHz, but no lower than 200 Hz, and double until they reach 90%
    // of Nyquist or maxCrossovers. For example, at 48000 Hz the limit is 21600, so starting at 200
    // Hz gives up to 7 crossovers, from 200 to 12800 Hz.
    const auto limit = 0.9 * (sr * 0.5);

    // Lowpass coefficient e^(-2 pi f / rate), e.g. 200 Hz at 48000 Hz gives about 0.974.
    for (auto f = std::max ((double) settings.bandStartHz, 200.0); f < limit && numCrossovers < maxCrossovers; f *= 2.0)
        crossoverCoeffs[numCrossovers++] = (float) std::exp (-twoPi * f / sr);

    // The lower bounds keep every time constant positive, so timeConstantCoeff never divides by
    // zero.
    riseCoeff = timeConstantCoeff (std::max ((double) settings.gainRiseMs, 0.05), sr);
    fallCoeff = timeConstantCoeff (std::max ((double) settings.gainFallMs, 1.0), sr);
    rmsCoeff = timeConstantCoeff (std::max ((double) settings.rmsMs, 0.5), sr);
    peakDecayCoeff = timeConstantCoeff (800.0, sr);

    // abs makes the sign of a setting irrelevant: 12 or -12 dB both give 10^(-0.6) ≈ 0.251.
    thresholdGain = (float) std::pow (10.0, -std::abs ((double) settings.thresholdDepthDb) / 20.0);
    floorGain = (float) std::pow (10.0, -std::abs ((double) settings.floorDb) / 20.0);

    holdSamples = millisecondsToSamples (std::max ((double) settings.postHitHoldMs, 0.0), sr);
    fadeLowSamples = millisecondsToSamples (std::max ((double) settings.fadeLowMs, 1.0), sr);
    fadeHighSamples = millisecondsToSamples (std::max ((double) settings.fadeHighMs, 1.0), sr);

    // Higher bands get a higher threshold, a steeper law and a lower floor.
    for (int j = 1; j <= numCrossovers; ++j)
    {
        // q runs from 1 / numCrossovers up to 1 for the highest band, which lies above the last
        // crossover.
        const auto q = (float) j / (float) numCrossovers;
        const auto exponent = 1.0 + (double) q * settings.bandSlope;
        // Example: thresholdGain 0.251 and an exponent of 2 give sqrt (0.251) ≈ 0.501.
        bandThresholds[j - 1] = (float) std::pow ((double) thresholdGain, 1.0 / exponent);
        const auto gainExponent = ((double) settings.expansionRatio - 1.0) * exponent;
        bandGainExponents[j - 1] = (float) gainExponent;
        // Example: floorGain 0.1 and an exponent of 2 give 0.01.
        bandFloors[j - 1] = (float) std::pow ((double) floorGain, exponent);

        // The fade length moves linearly from the low to the high setting with q, and a band's
        // fade ends holdSamples plus that length into the window.
        const auto fadeLength = (float) fadeLowSamples * (1.0f - q) + (float) fadeHighSamples * q;
        bandFadeLengths[j - 1] = fadeLength;
        bandFadeEnds[j - 1] = holdSamples + (int) fadeLength;
    }

    // The same laws once per lane; lanes without a band keep a unity target.
    expanderLaws = {};

    for (int c = 0; c < maxChannels; ++c)
    {
        for (int j = 1; j <= maxCrossovers; ++j)
        {
            const auto lane = ExpanderLanes::of (c, j);
            const auto used = j <= numCrossovers;
            expanderLaws.thresholds[lane] = used ? bandThresholds[j - 1] : 0.0f;
            expanderLaws.exponents[lane] = used ? bandGainExponents[j - 1] : 0.0f;
            expanderLaws.floors[lane] = used ? bandFloors[j - 1] : 1.0f;
            expanderLaws.fadeEnds[lane] = used ? (float) bandFadeEnds[j - 1] : 0.0f;
            expanderLaws.fadeLengths[lane] = used ? bandFadeLengths[j - 1] : 0.0f;
            // Clamped to at least 1, as fadeWeight does with its fade length.
            expanderLaws.fadeDivisors[lane] = used ? std::max (bandFadeLengths[j - 1], 1.0f) : 1.0f;
        }
    }

    expanderLaws.rmsCoeff = rmsCoeff;
    expanderLaws.peakDecayCoeff = peakDecayCoeff;
    expanderLaws.riseCoeff = riseCoeff;
    expanderLaws.fallCoeff = fallCoeff;
    expanderLaws.amount = settings.amount;
}

void SustainShaper::reset()
{
    for (int c = 0; c < maxChannels; ++c)
    {
        for (auto& band : bands[c])
            band = {};

        std::fill (std::begin (crossoverStates[c]), std::end (crossoverStates[c]), 0.0f);
        std::fill (std::begin (envelopePowers[c]), std::end (envelopePowers[c]), 0.0f);
    }

    // With the counter at 0, the window position equals windowLength, which lies at or past every
    // band's fade end.
    hitCounter = 0;
}

int SustainShaper::windowLength() const noexcept
{
    // The window covers the hold plus the longer of the two fades, so every band's fade end lies
    // within it.
    return holdSamples + std::max (fadeLowSamples, fadeHighSamples);
}

void SustainShaper::startHitWindow()
{
    // Restarts the window at position 0 even while one is still running.
    hitCounter = windowLength();
}

// Weight 1 until the last fadeLength samples before the band's fade end, then falling linearly to
// 0. Example with hold 100 and fade 50 (end 150): position 90 gives 1, 125 gives 25 / 50 = 0.5,
// and 150 gives 0.
float SustainShaper::fadeWeight (int band, int windowPosition) const noexcept
{
    // Positions before the window weigh 0.
    if (windowPosition < 0)
        return 0.0f;

    const auto remaining = bandFadeEnds[band - 1] - windowPosition;
    const auto fadeLength = bandFadeLengths[band - 1];

    if (remaining <= 0)
        return 0.0f;

    if ((float) remaining > fadeLength)
        return 1.0f;

    return (float) remaining / std::max (fadeLength, 1.0f);
}

void SustainShaper::process (float* const* channels, int numChannels, int numSamples)
{
    // Leaves the audio untouched when the amount is negligible, when no crossover fits below 90%
    // of Nyquist, or when there are no samples; hitCounter is then not counted down.
    if (settings.amount <= 1.0e-4f || numCrossovers <= 0 || numSamples < 1)
        return;

    const auto numProcessed = std::min (numChannels, channelCount);

    // The band count as a constant keeps the crossover states in registers.
    if (numProcessed > 0)
    {
        switch (numCrossovers)
        {
        case 1: processChannels<1> (channels, numProcessed, numSamples); break;
        case 2: processChannels<2> (channels, numProcessed, numSamples); break;
        case 3: processChannels<3> (channels, numProcessed, numSamples); break;
        case 4: processChannels<4> (channels, numProcessed, numSamples); break;
        case 5: processChannels<5> (channels, numProcessed, numSamples); break;
        default: processChannels<maxCrossovers> (channels, numProcessed, numSamples); break;
        }
    }

    // Counts the window down by the whole block, stopping at 0.
    hitCounter = std::max (hitCounter - numSamples, 0);
}

// Per chunk three passes: the crossovers split both channels into their bands, side
// by side in the lanes of a vector; the expanders of every band and channel run in
// the lanes of the kernel; the bands are summed back in their order. A missing second
// channel runs as silence and is never written back. The window position of sample i
// follows from the counter at the start of the call.
template <int numBands>
void SustainShaper::processChannels (float* const* channels, int numChannels, int numSamples) noexcept
{
    using Pair = __m128; // a GCC vector: channel c in lane c, lanes 2 and 3 unused
    // _mm_loadl_pi fills lanes 0 and 1 from two consecutive floats and zeroes lanes 2 and 3;
    // storePair writes back only lanes 0 and 1.
    const auto loadPair = [] (const float* source) { return _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (source)); };
    const auto storePair = [] (float* destination, Pair value) { _mm_storel_pi (reinterpret_cast<__m64*> (destination), value); };

    Pair lowpass[numBands];

    for (int b = 0; b < numBands; ++b)
        lowpass[b] = Pair { crossoverStates[0][b], crossoverStates[1][b] };

    auto states = loadExpanderStates();

    // Lanes without a band stay silent.
    alignas (64) float bandSignals[ExpanderLanes::chunkFloats] = {};
    alignas (64) float bandOutputs[ExpanderLanes::chunkFloats];
    alignas (16) float lowBands[chunkSize][maxChannels];

    // Fixed at the start of the call; each chunk adds its offset, and the counter itself moves
    // only at the end of process.
    const auto windowSamplesLeft = hitCounter;
    const auto firstWindowPosition = windowLength() - hitCounter;

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const auto length = std::min (chunkSize, numSamples - start);

        for (int i = 0; i < length; ++i)
        {
            auto x = Pair { channels[0][start + i], numChannels > 1 ? channels[1][start + i] : 0.0f };
            auto* row = bandSignals + i * ExpanderLanes::count;

            for (int b = 0; b < numBands; ++b)
            {
                // One-pole lowpass, low = (1 - a) x + a low; the remainder x - low goes on to the
                // next, higher crossover.
                const auto low = (1.0f - crossoverCoeffs[b]) * x + crossoverCoeffs[b] * lowpass[b];
                lowpass[b] = low;
                x = x - low;
                // The band below the first crossover skips the expanders through lowBands; each
                // other band writes both channels from lane of (0, b) onward.
                storePair (b == 0 ? lowBands[i] : row + ExpanderLanes::of (0, b), low);
            }

            // The remainder above the last crossover becomes band numBands, the highest expanded
            // band.
            storePair (row + ExpanderLanes::of (0, numBands), x);
        }

        // Position and remaining length move on by start, so each chunk sees the values for its
        // first sample.
        runExpanders (expanderLaws, states, bandSignals, bandOutputs, length, firstWindowPosition + start, windowSamplesLeft - start);

        for (int i = 0; i < length; ++i)
        {
            // Everything below the first crossover passes as it is.
            auto y = Pair {} + loadPair (lowBands[i]);

            // The bands are added one at a time in ascending order after the low band.
            for (int band = 1; band <= numBands; ++band)
                y = y + loadPair (bandOutputs + i * ExpanderLanes::count + ExpanderLanes::of (0, band));

            // y[c] reads lane c through GCC's vector subscript; only processed channels are
            // written.
            for (int c = 0; c < numChannels; ++c)
                channels[c][start + i] = y[c];
        }
    }

    // Only processed channels are stored back, so a second channel's crossover states keep their
    // old values.
    for (int c = 0; c < numChannels; ++c)
        for (int b = 0; b < numBands; ++b)
            crossoverStates[c][b] = lowpass[b][c];

    storeExpanderStates (states, numChannels);
}

ExpanderStates SustainShaper::loadExpanderStates() const noexcept
{
    // Loads every lane of both channels and all crossover slots, so unused lanes start from their
    // last stored or reset values.
    ExpanderStates states;

    for (int c = 0; c < maxChannels; ++c)
    {
        for (int j = 1; j <= maxCrossovers; ++j)
        {
            const auto lane = ExpanderLanes::of (c, j);
            states.envelopePowers[lane] = envelopePowers[c][j - 1];
            states.envelopes[lane] = bands[c][j - 1].envelope;
            states.peaks[lane] = bands[c][j - 1].peak;
            states.gains[lane] = bands[c][j - 1].gain;
        }
    }

    return states;
}

void SustainShaper::storeExpanderStates (const ExpanderStates& states, int numChannels) noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        // Only lanes of processed channels and live bands are written back; the kernel's results
        // in the other lanes are dropped.
        for (int j = 1; j <= numCrossovers; ++j)
        {
            const auto lane = ExpanderLanes::of (c, j);
            envelopePowers[c][j - 1] = states.envelopePowers[lane];
            bands[c][j - 1] = { states.envelopes[lane], states.peaks[lane], states.gains[lane] };
        }
    }
}
