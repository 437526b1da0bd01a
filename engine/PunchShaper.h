#pragma once

struct PunchChannelState
{
    float fastEnvelope = 0.0f;
    float slowEnvelope = 0.0f;
    float gain = 1.0f;
};

/** Lifts attacks: raises the gain by up to 10^0.3 while a fast envelope stands
    above a slow one. Never lowers the level. */
class PunchShaper
{
public:
    void prepare (double sampleRate);
    void process (float* const* channels, int numChannels, int numSamples, float amount);

    PunchChannelState states[2];
    float fastAttack = 0.0f, fastRelease = 0.0f, slowAttack = 0.0f, slowRelease = 0.0f, gainSmoothing = 0.0f;

private:
    // Fast over slow envelope at which the full boost is reached, 10^0.6. A member
    // rather than a constant: GCC would fold the logarithm of a constant clamp
    // bound into branches and stop vectorising the loop.
    float fullBoostRatio = 1.0f;

    void processChannels (float* const* channels, int numChannels, int numSamples, float boostPerUnit);
};
