#pragma once

#include <cstdint>

/** Settings of the detector gate, filled by the owner every block. */
struct GateSettings
{
    bool enabled = true;
    float thresholdDb = -38.0f;
    float toleranceDb = 6.0f;
    float rangeDb = -18.0f;
    float attackMs = 0.5f;
    float holdMs = 30.0f;
    float releaseMs = 120.0f;
    float lookaheadMs = 6.0f;
    float peakDecayMs = 0.0f;
    float transientMarginDb = 6.0f;
    float lowCutHz = 140.0f;
    float highCutHz = 1200.0f;
    bool manualAttack = false;
    bool customCuts = false;
};

/** Per-channel detector and gain state. */
struct GateChannelState
{
    float lowpass = 0.0f;
    float detector = 0.0f;
    float envelope = 0.0f;
    float peak = 0.0f;
    float gainDb = 0.0f;
    int holdCounter = 0;
    bool open = false;
    bool justOpened = false;
};

/** Decides per sample whether the drum plays, from a band-passed RMS detector
    with hold, hysteresis and an optional transient trigger, and writes one
    linear gain per input sample into a ring per channel. The owner applies the
    gains with a lookahead and advances sampleCounter by the block length. */
class DetectorGate
{
public:
    static constexpr int ringSize = 4096;
    static constexpr int ringMask = ringSize - 1;
    static constexpr int maxLookaheadSamples = 1024;

    DetectorGate();

    void prepare (double newSampleRate);
    void configure (const GateSettings& newSettings);
    void reset();

    void processChannels (const float* const* inputs, int numChannels, int numSamples);
    void processKeyed (const float* key, int numChannels, int numSamples);

    GateSettings settings;
    double sampleRate = 48000.0;

    float lowCutCoeff = 0.0f, highCutCoeff = 0.0f, rmsCoeff = 0.0f;
    float openThreshold = 0.0f, closeThreshold = 0.0f, transientThreshold = 0.0f;
    float peakDecayCoeff = 0.0f, attackDbPerMs = 0.0f, releaseDbPerMs = 0.0f;
    int holdSamples = 0;
    int lookaheadSamples = 0;

    GateChannelState channels[2];
    float gainRings[2][ringSize];
    std::uint8_t openings[ringSize]; // 1 where any channel went from closed to open at that sample
    std::int64_t sampleCounter = 0;

private:
    static constexpr int chunkSize = 256;

    template <int numDetectors>
    void run (const float* const* inputs, int numRings, int numSamples) noexcept;
    float stepGainDb (GateChannelState& state, float envelope, bool transient) const noexcept;

    // The RMS envelopes as their squares, which carry from sample to sample; the
    // envelope fields of channels hold their roots.
    float envelopePowers[2] = {};

    // Per sample: the rise while open, the fall while closed above and below -30 dB.
    float attackStepDb = 0.0f, releaseStepDb = 0.0f, deepReleaseStepDb = 0.0f;
    float rangeFloorDb = 0.0f;
};
