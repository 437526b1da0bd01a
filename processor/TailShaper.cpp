/*
 * Shortens decays by gain: per channel, a fast-release and a slow-release envelope follow the
 * rectified signal, and their ratio, capped at one and raised to a power set by amount, becomes a
 * smoothed gain applied in place. prepare derives the per-sample coefficients from the sample rate
 * and resets the state, so it must run before process; the envelopes and the gain carry over
 * between calls.
 */
#include "TailShaper.h"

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

float smoothingCoefficient (double sampleRate, double seconds)
{
    // One-pole coefficient from a time constant counted in samples: at 48 kHz, 0.03642 s is about
    // 1748 samples, giving exp(-1/1748) ≈ 0.99943.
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
    // The negated comparison also returns on NaN, so the audio and the state are left as they are.
    if (! (amount > 1.0e-4f))
        return;

    const auto exponent = (float)(exponentPerAmount * amount);

    // With more than two channels only the first two are shaped; zero channels do nothing.
    if (numChannels >= 2)
        processChannels<2> (channels, numSamples, exponent);
    else if (numChannels == 1)
        processChannels<1> (channels, numSamples, exponent);
}

// Per chunk three passes: the envelope recursions, the gain targets, the gain
// recursion. The recursions are serial and run the channels side by side; the
// targets, with their power, are independent and vectorise on their own.
template <int channelCount>
void TailShaper::processChannels (float* const* channels, int numSamples, float exponent)
{
    TailChannelState local[channelCount];
    std::copy_n (state, channelCount, local);

    float env1[channelCount][chunkSize], env2ThenTarget[channelCount][chunkSize];

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const auto length = std::min (chunkSize, numSamples - start);

        for (int i = 0; i < length; ++i)
        {
            for (int c = 0; c < channelCount; ++c)
            {
                auto& s = local[c];
                const auto level = std::abs (channels[c][start + i]);

                s.env1 = FastMath::followEnvelope (level, s.env1, env1Attack, env1Release);
                s.env2 = FastMath::followEnvelope (level, s.env2, env2Attack, env2Release);

                env1[c][i] = s.env1;
                env2ThenTarget[c][i] = s.env2;
            }
        }

        // target = max (ratio^exponent, floorGain), taken as max (ratio, floorRatio)^exponent
        // through FastMath, within 1e-6 of powf (tested against the plain law).
        for (int c = 0; c < channelCount; ++c)
        {
            for (int i = 0; i < length; ++i)
            {
                // The 1e-12 terms keep silence from dividing by zero: both envelopes at zero give
                // a ratio of one, so unity gain.
                const auto ratio = std::min (1.0f, (env1[c][i] + 1.0e-12f) / (env2ThenTarget[c][i] + 1.0e-12f));
                // With amount 1 the exponent is 0.1333: a ratio of 0.5 gives 2^(-0.1333) ≈ 0.912,
                // and any ratio below floorRatio ≈ 0.0121 gives the floor gain, -5.11 dB.
                env2ThenTarget[c][i] = FastMath::exp2 (exponent * FastMath::log2 (std::max (ratio, floorRatio)));
            }
        }

        for (int i = 0; i < length; ++i)
        {
            for (int c = 0; c < channelCount; ++c)
            {
                auto& s = local[c];
                // One-pole glide toward the target; at 48 kHz the 0.091 ms constant gives a
                // coefficient near 0.795, so each sample moves about a fifth of the way.
                s.gain = (1.0f - gainSmoothing) * env2ThenTarget[c][i] + gainSmoothing * s.gain;
                channels[c][start + i] *= s.gain;
            }
        }
    }

    std::copy_n (local, channelCount, state);
}
