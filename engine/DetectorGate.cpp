#include "DetectorGate.h"

#include "FastMath.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
constexpr double twoPi = 6.283185307179586476925;

double decibelsToGain (double decibels)
{
    return std::pow (10.0, decibels / 20.0);
}

float timeConstantCoeff (double seconds, double sampleRate)
{
    return (float) std::exp (-1.0 / (seconds * sampleRate));
}
} // namespace

DetectorGate::DetectorGate()
{
    configure (settings);
    reset();
}

void DetectorGate::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    configure (settings);
    reset();
}

void DetectorGate::configure (const GateSettings& newSettings)
{
    settings = newSettings;
    const auto sr = sampleRate;
    const auto nyquist = sr * 0.5;

    const auto lowCut = std::min (0.9 * nyquist, std::max ((double) settings.lowCutHz, 20.0));
    const auto highCutFloor = settings.customCuts ? 20.0 : 1.5 * lowCut;
    const auto highCut = std::min (0.95 * nyquist, std::max ((double) settings.highCutHz, highCutFloor));
    lowCutCoeff = (float) std::exp (-twoPi * lowCut / sr);
    highCutCoeff = (float) std::exp (-twoPi * highCut / sr);
    rmsCoeff = timeConstantCoeff (0.004, sr);

    const auto thresholdDb = (double) settings.thresholdDb;
    openThreshold = (float) decibelsToGain (thresholdDb);
    closeThreshold = (float) decibelsToGain (thresholdDb - std::abs ((double) settings.toleranceDb));
    transientThreshold = (float) decibelsToGain (std::abs ((double) settings.transientMarginDb) + thresholdDb);
    peakDecayCoeff = settings.peakDecayMs > 0.0f ? timeConstantCoeff (settings.peakDecayMs * 0.001, sr) : 0.0f;

    const auto range = std::abs ((double) settings.rangeDb);
    const auto minAttackMs = settings.manualAttack ? 0.05 : 1.0;
    attackDbPerMs = (float) (std::max (range, 0.05) / std::max ((double) settings.attackMs, minAttackMs));
    releaseDbPerMs = (float) (std::max (std::min (range, 30.0), 0.05) / std::max ((double) settings.releaseMs, 1.0));

    holdSamples = (int) (std::max ((double) settings.holdMs, 0.0) * 0.001 * sr);
    lookaheadSamples = (int) std::min (settings.lookaheadMs * 0.001 * sr, (double) maxLookaheadSamples);

    msPerSample = 1000.0f / (float) sr;
    rangeFloorDb = -std::abs (settings.rangeDb);
}

void DetectorGate::reset()
{
    for (auto& state : channels)
        state = {};

    for (auto& ring : gainRings)
        std::fill (std::begin (ring), std::end (ring), 1.0f);

    std::fill (std::begin (openings), std::end (openings), std::uint8_t {});
    sampleCounter = 0;
}

float DetectorGate::detect (GateChannelState& s, float x) const noexcept
{
    s.lowpass = (1.0f - lowCutCoeff) * x + lowCutCoeff * s.lowpass;
    s.detector = (x - s.lowpass) * (1.0f - highCutCoeff) + highCutCoeff * s.detector;
    s.envelope = std::sqrt ((1.0f - rmsCoeff) * (s.detector * s.detector) + rmsCoeff * (s.envelope * s.envelope));

    auto transient = false;

    if (settings.peakDecayMs > 0.0f)
    {
        const auto magnitude = std::abs (s.detector);
        s.peak = magnitude > s.peak ? magnitude : s.peak * peakDecayCoeff;
        transient = s.peak > transientThreshold;
    }

    if (s.envelope > openThreshold || transient)
    {
        if (! s.open)
            s.justOpened = true;

        s.open = true;
        s.holdCounter = holdSamples;

        // A transient alone opens at once, so a hit that the envelope has not
        // caught yet keeps its attack.
        if (s.envelope <= openThreshold)
            s.gainDb = 0.0f;
    }
    else if (s.holdCounter > 0)
    {
        --s.holdCounter;
    }
    else if (s.envelope < closeThreshold)
    {
        s.open = false;
    }

    if (s.open)
    {
        s.gainDb = std::min (s.gainDb + attackDbPerMs * msPerSample, 0.0f);
    }
    else
    {
        // Below -30 dB the fall speeds up eightfold, so a deep range does not drag on.
        const auto rate = s.gainDb <= -30.0f ? releaseDbPerMs * 8.0f : releaseDbPerMs;
        s.gainDb = std::max (s.gainDb - rate * msPerSample, rangeFloorDb);
    }

    // FastMath stays within 1e-6 of 10^(gainDb / 20) over the whole range; a
    // libm power here took 40 % of the gate's time.
    return s.gainDb >= -0.001f ? 1.0f : FastMath::decibelsToGain (s.gainDb);
}

void DetectorGate::processChannels (const float* const* inputs, int numChannels, int numSamples)
{
    const auto start = (int) (sampleCounter & ringMask);

    for (int c = 0; c < std::min (numChannels, 2); ++c)
    {
        // A local copy keeps the state in registers; the ring writes cannot
        // alias it. justOpened tells about this call only, an empty one too, or
        // the owner would restart the sustain window for a block without a hit.
        auto state = channels[c];
        state.justOpened = false;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto position = (start + i) & ringMask;
            const auto wasOpen = state.open;
            gainRings[c][position] = detect (state, inputs[c][i]);

            const auto opened = (std::uint8_t) (state.open && ! wasOpen);
            openings[position] = c == 0 ? opened : (std::uint8_t) (openings[position] | opened);
        }

        channels[c] = state;
    }
}

void DetectorGate::processKeyed (const float* key, int numChannels, int numSamples)
{
    const auto start = (int) (sampleCounter & ringMask);
    const auto numRings = std::min (numChannels, 2);
    auto state = channels[0];
    state.justOpened = false;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto position = (start + i) & ringMask;
        const auto wasOpen = state.open;
        const auto gain = detect (state, key[i]);

        for (int c = 0; c < numRings; ++c)
            gainRings[c][position] = gain;

        openings[position] = (std::uint8_t) (state.open && ! wasOpen);
    }

    channels[0] = state;

    if (numChannels >= 2)
        channels[1] = state;
}
