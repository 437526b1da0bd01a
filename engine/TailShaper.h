#pragma once

struct TailChannelState
{
    float env1 = 0.0f;
    float env2 = 0.0f;
    float gain = 1.0f;
};

/** Shortens the decaying tail of a hit: lowers the gain while a fast envelope
    has fallen below a slow one, never below a fixed floor. */
class TailShaper
{
public:
    void prepare (double sampleRate);
    void reset();
    void process (float* const* channels, int numChannels, int numSamples, float amount);

    TailChannelState state[2];
    float env1Attack = 0.0f, env1Release = 0.0f, env2Attack = 0.0f, env2Release = 0.0f, gainSmoothing = 0.0f;

private:
    // Envelope ratio below which the gain sits on its floor, whatever the amount:
    // 10^(-5.11 / (20 x 0.1333)). A member rather than a constant: GCC would fold the
    // power of a constant clamp bound into branches and stop vectorising the loop.
    float floorRatio = 0.0f;

    void processChannels (float* const* channels, int numChannels, int numSamples, float exponent);
};
