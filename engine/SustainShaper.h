#pragma once

#include "SustainShaperKernels.h"

/** Settings of the sustain shaper, filled by the owner every block. */
struct SustainSettings
{
    float amount = 1.0f;
    float bandStartHz = 1000.0f;
    float thresholdDepthDb = 10.0f;
    float expansionRatio = 3.0f;
    float floorDb = -18.0f;
    float gainRiseMs = 1.0f;
    float gainFallMs = 90.0f;
    float rmsMs = 5.0f;
    float postHitHoldMs = 25.0f;
    float fadeLowMs = 160.0f;
    float fadeHighMs = 160.0f;
    float bandSlope = 1.0f;
};

struct SustainBandState
{
    float envelope = 0.0f;
    float peak = 0.0f;
    float gain = 1.0f;
};

/** Shortens what rings on after each hit: octave bands from a cascade of
    one-pole crossovers, a downward expander on every band but the lowest, held
    off for a window after each hit and faded back in. */
class SustainShaper
{
public:
    static constexpr int maxCrossovers = 6;
    static constexpr int maxChannels = 2;

    SustainShaper();

    void prepare (double newSampleRate, int newChannelCount);
    void configure (const SustainSettings& newSettings);
    void reset();
    void startHitWindow();
    void process (float* const* channels, int numChannels, int numSamples);

    /** Length of a hit window in samples for the current configuration. */
    int windowLength() const noexcept;

    /** How far the hit window holds band j (1..N) off at window position t:
        1 during the post-hit hold, falling linearly to 0 over the band's fade;
        0 outside a window (t < 0). */
    float fadeWeight (int band, int windowPosition) const noexcept;

    SustainSettings settings;
    double sampleRate = 48000.0;
    int channelCount = 2;

    SustainBandState bands[maxChannels][maxCrossovers];         // bands 1..N at index j - 1
    float crossoverStates[maxChannels][maxCrossovers] = {};

    int numCrossovers = 0;
    float crossoverCoeffs[maxCrossovers] = {};
    float riseCoeff = 0.0f, fallCoeff = 0.0f, rmsCoeff = 0.0f, peakDecayCoeff = 0.0f;
    float thresholdGain = 0.0f, floorGain = 0.0f;
    int holdSamples = 0, fadeLowSamples = 0, fadeHighSamples = 0;
    int hitCounter = 0;

    // Per processed band j at index j - 1: the expander's threshold factor,
    // the exponent k - 1 of its gain law, its floor, and its fade.
    float bandThresholds[maxCrossovers] = {};
    float bandGainExponents[maxCrossovers] = {};
    float bandFloors[maxCrossovers] = {};
    float bandFadeLengths[maxCrossovers] = {};
    int bandFadeEnds[maxCrossovers] = {};

private:
    static constexpr int chunkSize = ExpanderLanes::maxSamples;

    template <int numBands>
    void processChannels (float* const* channels, int numChannels, int numSamples) noexcept;
    ExpanderStates loadExpanderStates() const noexcept;
    void storeExpanderStates (const ExpanderStates& states, int numChannels) noexcept;

    // The band envelopes as their squares, which carry from sample to sample; the
    // envelope fields of bands hold their roots.
    float envelopePowers[maxChannels][maxCrossovers] = {};

    ExpanderLaws expanderLaws;
    ExpanderKernel runExpanders;
};
