#pragma once

/** Settings of the spectral band expander, filled by the owner every block. */
struct BandExpanderSettings
{
    float amount = 0.0f;
    float thresholdDb = -12.0f;
    float ratio = 3.0f;
    float floorDb = -24.0f;
    float releaseMs = 120.0f;
    float bandStartHz = 900.0f;
};

struct BandExpanderBandState
{
    float envelope = 0.0f;
    float peak = 0.0f;
};

/** The de-bleed used in place of the network when a drum has no model: bands
    about 0.68 octave wide above the band start, each turned down when its level
    has fallen well below its own recent peak. Works on one frame's mask. */
class BandExpander
{
public:
    static constexpr int maxBands = 16;

    BandExpander();

    void prepare (double newSampleRate);
    void configure (const BandExpanderSettings& newSettings);
    void resetState();
    void process (int channel, const float* magnitudes, float* mask);

    BandExpanderSettings settings;
    double sampleRate = 48000.0;
    double hopMs = 256000.0 / 48000.0;
    float binWidthHz = 48000.0f / 1024.0f;
    int numBins = 513;

    int numBands = 0;
    int bandLo[maxBands] = {};
    int bandHi[maxBands] = {};

    float attackCoeff = 0.0f, releaseCoeff = 0.0f, peakDecayCoeff = 0.0f;
    float thresholdGain = 0.0f, floorGain = 0.0f;

    BandExpanderBandState states[2][maxBands];

private:
    void buildLayout();
};
