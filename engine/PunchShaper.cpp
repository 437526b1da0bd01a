#include "PunchShaper.h"

#include <algorithm>
#include <cmath>

namespace
{
float smoothingCoefficient (double sampleRate, double seconds)
{
    return (float)std::exp (-1.0 / (sampleRate * seconds));
}
} // namespace

void PunchShaper::prepare (double sampleRate)
{
    fastAttack = smoothingCoefficient (sampleRate, 0.0003);
    fastRelease = smoothingCoefficient (sampleRate, 0.012);
    slowAttack = smoothingCoefficient (sampleRate, 0.018);
    slowRelease = smoothingCoefficient (sampleRate, 0.16);
    gainSmoothing = smoothingCoefficient (sampleRate, 0.0015);

    for (auto& state : states)
        state = {};
}

void PunchShaper::process (float* const* channels, int numChannels, int numSamples, float amount)
{
    if (! (amount > 1.0e-4f))
        return;

    const auto boost = (float)std::pow (10.0, 0.3);
    const auto boostPerUnit = (boost - 1.0f) * amount;

    for (int c = 0; c < std::min (numChannels, 2); ++c)
    {
        auto* samples = channels[c];
        auto state = states[c];

        for (int i = 0; i < numSamples; ++i)
        {
            const auto level = std::abs (samples[i]);

            const auto fastCoeff = level > state.fastEnvelope ? fastAttack : fastRelease;
            state.fastEnvelope = (1.0f - fastCoeff) * level + fastCoeff * state.fastEnvelope;

            const auto slowCoeff = level > state.slowEnvelope ? slowAttack : slowRelease;
            state.slowEnvelope = (1.0f - slowCoeff) * level + slowCoeff * state.slowEnvelope;

            // Full boost once the fast envelope stands 12 dB above the slow one.
            const auto ratioDb = 20.0f * std::log10 ((state.fastEnvelope + 1.0e-9f) / (state.slowEnvelope + 1.0e-9f));
            const auto transientness = std::clamp (ratioDb / 12.0f, 0.0f, 1.0f);

            const auto target = 1.0f + boostPerUnit * transientness;
            state.gain = (1.0f - gainSmoothing) * target + gainSmoothing * state.gain;
            samples[i] *= state.gain;
        }

        states[c] = state;
    }
}
