#include "DetectorGate.h"

#include "FastMath.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <xmmintrin.h>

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

    const auto msPerSample = 1000.0f / (float) sr;
    attackStepDb = attackDbPerMs * msPerSample;
    releaseStepDb = releaseDbPerMs * msPerSample;
    // Below -30 dB the fall speeds up eightfold, so a deep range does not drag on.
    deepReleaseStepDb = (releaseDbPerMs * 8.0f) * msPerSample;
    rangeFloorDb = -std::abs (settings.rangeDb);
}

void DetectorGate::reset()
{
    for (auto& state : channels)
        state = {};

    for (auto& ring : gainRings)
        std::fill (std::begin (ring), std::end (ring), 1.0f);

    std::fill (std::begin (openings), std::end (openings), std::uint8_t {});
    std::fill (std::begin (envelopePowers), std::end (envelopePowers), 0.0f);
    sampleCounter = 0;
}

void DetectorGate::processChannels (const float* const* inputs, int numChannels, int numSamples)
{
    // justOpened tells about this call only, an empty one too, or the owner would
    // restart the sustain window for a block without a hit.
    for (int c = 0; c < std::min (numChannels, 2); ++c)
        channels[c].justOpened = false;

    if (numChannels >= 2)
        run<2> (inputs, 2, numSamples);
    else if (numChannels == 1)
        run<1> (inputs, 1, numSamples);
}

void DetectorGate::processKeyed (const float* key, int numChannels, int numSamples)
{
    channels[0].justOpened = false;
    run<1> (&key, std::min (numChannels, 2), numSamples);

    if (numChannels >= 2)
    {
        channels[1] = channels[0];
        envelopePowers[1] = envelopePowers[0];
    }
}

// Per chunk four passes: the detector filters and envelopes, whose recursions run
// the detectors side by side in the lanes of a vector; the envelopes' roots; the
// gate logic; the gains from their decibels into the rings. Keeping each envelope
// as its square keeps the root out of its recursion. Detector d feeds ring d, a
// single detector every ring.
template <int numDetectors>
void DetectorGate::run (const float* const* inputs, int numRings, int numSamples) noexcept
{
    using Lanes = __m128; // a GCC vector: detector d in lane d
    GateChannelState states[numDetectors];
    std::copy (channels, channels + numDetectors, states);

    Lanes lowpass {}, detector {}, power {}, peak {};

    for (int d = 0; d < numDetectors; ++d)
    {
        lowpass[d] = states[d].lowpass;
        detector[d] = states[d].detector;
        power[d] = envelopePowers[d];
        peak[d] = states[d].peak;
    }

    const auto transients = settings.peakDecayMs > 0.0f;
    const auto signBit = _mm_set1_ps (-0.0f);
    alignas (16) Lanes envelopes[chunkSize], peaks[chunkSize];
    float gains[numDetectors][chunkSize];
    std::uint8_t opened[chunkSize];

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const auto length = std::min (chunkSize, numSamples - start);

        for (int i = 0; i < length; ++i)
        {
            Lanes x {};

            for (int d = 0; d < numDetectors; ++d)
                x[d] = inputs[d][start + i];

            lowpass = (1.0f - lowCutCoeff) * x + lowCutCoeff * lowpass;
            detector = (x - lowpass) * (1.0f - highCutCoeff) + highCutCoeff * detector;
            power = (1.0f - rmsCoeff) * (detector * detector) + rmsCoeff * power;
            envelopes[i] = power;

            // The peak holds and decays, so a transient can last several samples.
            if (transients)
            {
                const auto magnitude = _mm_andnot_ps (signBit, detector);
                peak = magnitude > peak ? magnitude : peak * peakDecayCoeff;
                peaks[i] = peak;
            }
        }

        for (int i = 0; i < length; ++i)
            envelopes[i] = _mm_sqrt_ps (envelopes[i]);

        auto allUnity = true;

        for (int i = 0; i < length; ++i)
        {
            opened[i] = 0;

            for (int d = 0; d < numDetectors; ++d)
            {
                const auto wasOpen = states[d].open;
                gains[d][i] = stepGainDb (states[d], envelopes[i][d], transients && peaks[i][d] > transientThreshold);
                opened[i] |= (std::uint8_t) (states[d].open && ! wasOpen);
                allUnity &= gains[d][i] >= -0.001f;
            }
        }

        // FastMath stays within 1e-6 of 10^(gainDb / 20) over the whole range.
        for (int d = 0; d < numDetectors; ++d)
        {
            states[d].envelope = envelopes[length - 1][d];

            if (allUnity)
                std::fill (gains[d], gains[d] + length, 1.0f);
            else
                for (int i = 0; i < length; ++i)
                    gains[d][i] = gains[d][i] >= -0.001f ? 1.0f : FastMath::decibelsToGain (gains[d][i]);
        }

        // Into the rings in the two runs either side of the wrap.
        const auto position = (int) ((sampleCounter + start) & ringMask);
        const auto firstRun = std::min (length, ringSize - position);

        for (int r = 0; r < numRings; ++r)
        {
            const auto* source = gains[numDetectors == 1 ? 0 : r];
            std::copy (source, source + firstRun, gainRings[r] + position);
            std::copy (source + firstRun, source + length, gainRings[r]);
        }

        std::copy (opened, opened + firstRun, openings + position);
        std::copy (opened + firstRun, opened + length, openings);
    }

    for (int d = 0; d < numDetectors; ++d)
    {
        states[d].lowpass = lowpass[d];
        states[d].detector = detector[d];
        states[d].peak = peak[d];
        envelopePowers[d] = power[d];
        channels[d] = states[d];
    }
}

float DetectorGate::stepGainDb (GateChannelState& s, float envelope, bool transient) const noexcept
{
    if (envelope > openThreshold || transient)
    {
        if (! s.open)
            s.justOpened = true;

        s.open = true;
        s.holdCounter = holdSamples;

        // A transient alone opens at once, so a hit that the envelope has not
        // caught yet keeps its attack.
        if (envelope <= openThreshold)
            s.gainDb = 0.0f;
    }
    else if (s.holdCounter > 0)
    {
        --s.holdCounter;
    }
    else if (envelope < closeThreshold)
    {
        s.open = false;
    }

    if (s.open)
        s.gainDb = std::min (s.gainDb + attackStepDb, 0.0f);
    else
        s.gainDb = std::max (s.gainDb - (s.gainDb <= -30.0f ? deepReleaseStepDb : releaseStepDb), rangeFloorDb);

    return s.gainDb;
}
