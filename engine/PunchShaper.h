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
};
