#include "TailShaper.h"

#include <algorithm>
#include <cmath>

namespace
{
float smoothingCoefficient (double sampleRate, double seconds)
{
    return (float)std::exp (-1.0 / (sampleRate * seconds));
}
} // namespace

void TailShaper::prepare (double sampleRate)
{
    env1Attack = smoothingCoefficient (sampleRate, 0.000666);
    env1Release = smoothingCoefficient (sampleRate, 0.03642);
    env2Attack = smoothingCoefficient (sampleRate, 0.000492);
    env2Release = smoothingCoefficient (sampleRate, 0.19566);
    gainSmoothing = smoothingCoefficient (sampleRate, 0.000091);
    reset();
}

void TailShaper::reset()
{
    for (auto& channelState : state)
        channelState = {};
}

void TailShaper::process (float* const* channels, int numChannels, int numSamples, float amount)
{
    if (! (amount > 1.0e-4f))
        return;

    const auto exponent = (float)(0.1333 * amount);
    const auto floorGain = (float)std::pow (10.0, -5.11 * amount / 20.0);

    for (int c = 0; c < std::min (numChannels, 2); ++c)
    {
        auto* samples = channels[c];
        auto s = state[c];

        for (int i = 0; i < numSamples; ++i)
        {
            const auto level = std::abs (samples[i]);

            const auto k1 = level > s.env1 ? env1Attack : env1Release;
            s.env1 = (1.0f - k1) * level + k1 * s.env1;

            const auto k2 = level > s.env2 ? env2Attack : env2Release;
            s.env2 = (1.0f - k2) * level + k2 * s.env2;

            const auto ratio = std::min (1.0f, (s.env1 + 1.0e-12f) / (s.env2 + 1.0e-12f));
            const auto shaped = std::pow (ratio, exponent);
            const auto target = shaped > floorGain ? shaped : floorGain;

            s.gain = (1.0f - gainSmoothing) * target + gainSmoothing * s.gain;
            samples[i] *= s.gain;
        }

        state[c] = s;
    }
}
