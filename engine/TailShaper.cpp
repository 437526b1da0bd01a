/*
 * Lowers each channel's gain by the ratio of two envelopes, raised to an exponent proportional to
 * the amount and held above a fixed floor. prepare derives per-sample coefficients from the sample
 * rate and clears the state; process runs up to two channels through
 * ChannelPair::applyEnvelopeGain and keeps their envelopes and gains for the next block.
 */
#include "TailShaper.h"

#include "ChannelPair.h"
#include "FastMath.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double env1AttackSeconds = 0.000666, env1ReleaseSeconds = 0.03642;
constexpr double env2AttackSeconds = 0.000492, env2ReleaseSeconds = 0.19566;
static_assert (env1AttackSeconds < env1ReleaseSeconds && env2AttackSeconds < env2ReleaseSeconds,
               "FastMath::followEnvelope needs attack faster than release");

constexpr double exponentPerAmount = 0.1333;
constexpr double floorDbPerAmount = -5.11;

// Per-sample one-pole coefficient exp(-1/(rate x seconds)): at 48 kHz, 0.03642 s gives about
// 0.99943.
float smoothingCoefficient (double sampleRate, double seconds)
{
    return (float)std::exp (-1.0 / (sampleRate * seconds));
}
} // namespace

void TailShaper::prepare (double sampleRate)
{
    env1Attack = smoothingCoefficient (sampleRate, env1AttackSeconds);
    env1Release = smoothingCoefficient (sampleRate, env1ReleaseSeconds);
    env2Attack = smoothingCoefficient (sampleRate, env2AttackSeconds);
    env2Release = smoothingCoefficient (sampleRate, env2ReleaseSeconds);
    gainSmoothing = smoothingCoefficient (sampleRate, 0.000091);

    // ratio^(0.1333 b) <= 10^(-5.11 b / 20) exactly when ratio <= 10^(-5.11 / (20 * 0.1333)).
    floorRatio = (float)std::pow (10.0, floorDbPerAmount / (20.0 * exponentPerAmount));
    reset();
}

void TailShaper::reset()
{
    for (auto& channelState : state)
        channelState = {};
}

void TailShaper::process (float* const* channels, int numChannels, int numSamples, float amount)
{
    // The negated test also returns on a NaN amount; below 1e-4 the block passes unchanged.
    if (! (amount > 1.0e-4f) || numChannels < 1)
        return;

    processChannels (channels, std::min (numChannels, 2), numSamples, (float) (exponentPerAmount * amount));
}

void TailShaper::processChannels (float* const* channels, int numChannels, int numSamples, float exponent)
{
    const auto minRatio = floorRatio;

    ChannelPair::Pair env1 { state[0].env1, state[1].env1 };
    ChannelPair::Pair env2 { state[0].env2, state[1].env2 };
    ChannelPair::Pair gain { state[0].gain, state[1].gain };

    // target = max (ratio^exponent, floorGain), taken as max (ratio, floorRatio)^exponent
    // through FastMath, within 1e-6 of powf (tested against the plain law).
    ChannelPair::applyEnvelopeGain (channels, numChannels, numSamples,
                                    { env1Attack, env1Release, env2Attack, env2Release, gainSmoothing }, env1, env2, gain,
                                    [=] (float fastLevel, float slowLevel)
                                    {
                                        // Capped at 1, so this law only lowers the gain; the 1e-12
                                        // terms avoid dividing by zero, and two silent envelopes
                                        // give 1.
                                        const auto ratio = std::min (1.0f, (fastLevel + 1.0e-12f) / (slowLevel + 1.0e-12f));
                                        // With amount 1: floor ratio 10^(-5.11/2.666) ≈ 0.0121,
                                        // and 0.0121^0.1333 ≈ 0.555, the floor gain of
                                        // 10^(-5.11/20).
                                        return FastMath::exp2 (exponent * FastMath::log2 (std::max (ratio, minRatio)));
                                    });

    // Only the channels processed are written back.
    for (int c = 0; c < numChannels; ++c)
        state[c] = { env1[c], env2[c], gain[c] };
}
