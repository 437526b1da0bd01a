/*
 * Turns down bands of a spectral gain mask whose level has dropped well below their own recent
 * peak. prepare sets bin and hop timing for the rate, then rebuilds through configure and clears
 * the state. configure turns the settings into smoothing coefficients and linear gains and lays
 * out the bands. process runs per frame and channel, multiplying into the mask it is given.
 */
#include "BandExpander.h"

#include <algorithm>
#include <cmath>

BandExpander::BandExpander() = default;

void BandExpander::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    numBins = 513;
    binWidthHz = (float)(newSampleRate / 1024.0);
    // A hop of 256 samples in ms: at 48 kHz that is 5.33 ms, and bins are 46.875 Hz wide.
    hopMs = 256000.0 / newSampleRate;
    configure (settings);
    resetState();
}

void BandExpander::configure (const BandExpanderSettings& newSettings)
{
    settings = newSettings;

    attackCoeff = (float)std::exp (-hopMs / 3.0);
    // Release is floored at 10 ms; at 48 kHz the default 120 ms gives about 0.956 per hop, and the
    // 3 ms attack about 0.17.
    releaseCoeff = (float)std::exp (-hopMs / std::max ((double)settings.releaseMs, 10.0));
    peakDecayCoeff = (float)std::exp (-hopMs / 600.0);
    thresholdGain = (float)std::pow (10.0, settings.thresholdDb / 20.0);
    // The sign of floorDb is ignored: 24 and -24 both give about 0.063.
    floorGain = (float)std::pow (10.0, -std::abs ((double)settings.floorDb) / 20.0);

    buildLayout();
}

void BandExpander::buildLayout()
{
    numBands = 0;

    if (numBins <= 1)
        return;

    const auto nyquist = (float)(sampleRate * 0.5);
    auto lowEdge = std::max (settings.bandStartHz, 100.0f);

    while (lowEdge < nyquist && numBands < maxBands)
    {
        const auto highEdge = std::min (1.6f * lowEdge, nyquist);
        // For example, at 48 kHz from 900 Hz, edges 900 and 1440 Hz give bins 20 up to 31
        // exclusive; seven bands reach Nyquist.
        const auto lo = (int)std::ceil (lowEdge / binWidthHz);
        const auto hi = std::min ((int)std::ceil (highEdge / binWidthHz), numBins);

        // Two edges inside one bin make no band; the next band starts at that bin.
        if (hi > lo)
        {
            bandLo[numBands] = lo;
            bandHi[numBands] = hi;
            ++numBands;
        }

        lowEdge = highEdge;
    }
}

void BandExpander::resetState()
{
    for (auto& channelStates : states)
        for (auto& state : channelStates)
            state = {};
}

void BandExpander::process (int channel, const float* magnitudes, float* mask)
{
    const auto amount = settings.amount;

    // Bypass leaves both the mask and the band states untouched.
    if (amount <= 1.0e-4f || numBands < 1)
        return;

    const auto expansionPower = settings.ratio - 1.0f;
    auto* channelStates = states[channel & 1]; // channel mod 2, in range even for a negative index

    for (int b = 0; b < numBands; ++b)
    {
        auto& state = channelStates[b];
        const auto lo = bandLo[b];
        const auto hi = bandHi[b];

        float sumOfSquares = 0.0f;

        for (int k = lo; k < hi; ++k)
            sumOfSquares += magnitudes[k] * magnitudes[k];

        const auto rms = std::sqrt (sumOfSquares / (float)std::max (hi - lo, 1));

        const auto coeff = rms > state.envelope ? attackCoeff : releaseCoeff;
        state.envelope = (1.0f - coeff) * rms + coeff * state.envelope;

        // The peak follows the raw band level, so one loud frame sets the reference.
        state.peak = rms > state.peak ? rms : state.peak * peakDecayCoeff;

        const auto threshold = state.peak * thresholdGain;
        auto bandGain = 1.0f;

        if (threshold > 1.0e-9f && threshold > state.envelope)
        {
            const auto expanded = std::pow (std::max (state.envelope, 1.0e-9f) / threshold, expansionPower);
            // For example, with ratio 3 and the envelope at half the threshold, 0.5 squared is
            // 0.25, kept between floorGain and 1; amount 0.5 then mixes it to 0.625.
            bandGain = std::max (std::min (expanded, 1.0f), floorGain);
        }

        const auto mixedGain = 1.0f + (bandGain - 1.0f) * amount;

        for (int k = lo; k < hi; ++k)
            mask[k] *= mixedGain;
    }
}
