#include "SustainShaper.h"

#include "FastMath.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
constexpr double twoPi = 6.283185307179586476925;

float timeConstantCoeff (double milliseconds, double sampleRate)
{
    return (float) std::exp (-1.0 / (milliseconds * 0.001 * sampleRate));
}

int millisecondsToSamples (double milliseconds, double sampleRate)
{
    return (int) (milliseconds * 0.001 * sampleRate);
}
} // namespace

SustainShaper::SustainShaper()
{
    reset();
}

void SustainShaper::prepare (double newSampleRate, int newChannelCount)
{
    sampleRate = newSampleRate;
    channelCount = std::clamp (newChannelCount, 0, maxChannels);
    configure (settings);
    reset();
}

void SustainShaper::configure (const SustainSettings& newSettings)
{
    settings = newSettings;
    const auto sr = sampleRate;

    numCrossovers = 0;
    const auto limit = 0.9 * (sr * 0.5);

    for (auto f = std::max ((double) settings.bandStartHz, 200.0); f < limit && numCrossovers < maxCrossovers; f *= 2.0)
        crossoverCoeffs[numCrossovers++] = (float) std::exp (-twoPi * f / sr);

    riseCoeff = timeConstantCoeff (std::max ((double) settings.gainRiseMs, 0.05), sr);
    fallCoeff = timeConstantCoeff (std::max ((double) settings.gainFallMs, 1.0), sr);
    rmsCoeff = timeConstantCoeff (std::max ((double) settings.rmsMs, 0.5), sr);
    peakDecayCoeff = timeConstantCoeff (800.0, sr);

    thresholdGain = (float) std::pow (10.0, -std::abs ((double) settings.thresholdDepthDb) / 20.0);
    floorGain = (float) std::pow (10.0, -std::abs ((double) settings.floorDb) / 20.0);

    holdSamples = millisecondsToSamples (std::max ((double) settings.postHitHoldMs, 0.0), sr);
    fadeLowSamples = millisecondsToSamples (std::max ((double) settings.fadeLowMs, 1.0), sr);
    fadeHighSamples = millisecondsToSamples (std::max ((double) settings.fadeHighMs, 1.0), sr);

    // Higher bands get a higher threshold, a steeper law and a lower floor.
    for (int j = 1; j <= numCrossovers; ++j)
    {
        const auto q = (float) j / (float) numCrossovers;
        const auto exponent = 1.0 + (double) q * settings.bandSlope;
        bandThresholds[j - 1] = (float) std::pow ((double) thresholdGain, 1.0 / exponent);
        const auto gainExponent = ((double) settings.expansionRatio - 1.0) * exponent;
        bandGainExponents[j - 1] = (float) gainExponent;
        bandFloors[j - 1] = (float) std::pow ((double) floorGain, exponent);
        bandFloorRatios[j - 1] = gainExponent > 0.0 ? (float) std::pow ((double) bandFloors[j - 1], 1.0 / gainExponent) : 0.0f;

        const auto fadeLength = (float) fadeLowSamples * (1.0f - q) + (float) fadeHighSamples * q;
        bandFadeLengths[j - 1] = fadeLength;
        bandFadeEnds[j - 1] = holdSamples + (int) fadeLength;
    }
}

void SustainShaper::reset()
{
    for (int c = 0; c < maxChannels; ++c)
    {
        for (auto& band : bands[c])
            band = {};

        std::fill (std::begin (crossoverStates[c]), std::end (crossoverStates[c]), 0.0f);
    }

    hitCounter = 0;
}

int SustainShaper::windowLength() const noexcept
{
    return holdSamples + std::max (fadeLowSamples, fadeHighSamples);
}

void SustainShaper::startHitWindow()
{
    hitCounter = windowLength();
}

float SustainShaper::fadeWeight (int band, int windowPosition) const noexcept
{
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

float SustainShaper::bandGain (SustainBandState& s, int band, float signal, int windowPosition) const noexcept
{
    const auto lane = band - 1;
    s.envelope = std::sqrt ((1.0f - rmsCoeff) * (signal * signal) + rmsCoeff * (s.envelope * s.envelope));
    s.peak = s.envelope > s.peak ? s.envelope : s.peak * peakDecayCoeff;

    const auto threshold = s.peak * bandThresholds[lane];
    auto target = 1.0f;

    if (threshold > 1.0e-9f && threshold > s.envelope)
    {
        // Below bandFloorRatios the law would only be clamped to the floor, as
        // it is for half of a decay, so the power is skipped there. FastPower
        // stays within 2e-6 of std::pow at a fraction of its cost.
        const auto ratio = std::max (s.envelope, 1.0e-9f) / threshold;
        target = ratio <= bandFloorRatios[lane]
                     ? bandFloors[lane]
                     : std::max (std::min (FastMath::pow (ratio, bandGainExponents[lane]), 1.0f), bandFloors[lane]);
    }

    if (windowPosition >= 0)
        target += (1.0f - target) * fadeWeight (band, windowPosition);

    if (settings.amount < 1.0f)
        target = 1.0f + (target - 1.0f) * settings.amount;

    const auto coeff = target > s.gain ? riseCoeff : fallCoeff;
    s.gain = (1.0f - coeff) * target + coeff * s.gain;
    return s.gain;
}

void SustainShaper::process (float* const* channels, int numChannels, int numSamples)
{
    if (settings.amount <= 1.0e-4f || numCrossovers <= 0 || numSamples < 1)
        return;

    for (int c = 0; c < std::min (numChannels, channelCount); ++c)
        processChannel (c, channels[c], numSamples);

    hitCounter = std::max (hitCounter - numSamples, 0);
}

void SustainShaper::processChannel (int channel, float* data, int numSamples) noexcept
{
    // Channels run one after the other on local copies of their state, which
    // the audio writes cannot alias. The window position of sample i follows
    // from the counter at the start of the block.
    const auto numBands = numCrossovers;
    float lowpass[maxCrossovers];
    SustainBandState states[maxCrossovers];
    std::copy (crossoverStates[channel], crossoverStates[channel] + numBands, lowpass);
    std::copy (bands[channel], bands[channel] + numBands, states);

    const auto windowSamplesLeft = hitCounter;
    const auto firstWindowPosition = windowLength() - hitCounter;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto windowPosition = i < windowSamplesLeft ? firstWindowPosition + i : -1;
        auto x = data[i];
        auto y = 0.0f;

        for (int b = 0; b < numBands; ++b)
        {
            const auto low = (1.0f - crossoverCoeffs[b]) * x + crossoverCoeffs[b] * lowpass[b];
            lowpass[b] = low;
            x -= low;

            // Everything below the first crossover passes as it is.
            y += b == 0 ? low : bandGain (states[b - 1], b, low, windowPosition) * low;
        }

        y += bandGain (states[numBands - 1], numBands, x, windowPosition) * x;
        data[i] = y;
    }

    std::copy (lowpass, lowpass + numBands, crossoverStates[channel]);
    std::copy (states, states + numBands, bands[channel]);
}
