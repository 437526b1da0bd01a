/*
 * Raises the gain of up to two channels while a fast envelope runs above a slow one. prepare turns
 * the time constants into per-sample smoothing coefficients for the sample rate and clears the
 * channel states, so it must run before process. process scales the boost by amount and passes the
 * channels, the envelopes and gains of both states, and a gain law to
 * ChannelPair::applyEnvelopeGain. It then stores the updated values back for each processed
 * channel.
 */
#include "PunchShaper.h"

#include "ChannelPair.h"
#include "FastMath.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double fastAttackSeconds = 0.0003, fastReleaseSeconds = 0.012;
constexpr double slowAttackSeconds = 0.018, slowReleaseSeconds = 0.16;
static_assert (fastAttackSeconds < fastReleaseSeconds && slowAttackSeconds < slowReleaseSeconds,
               "FastMath::followEnvelope needs attack faster than release");

float smoothingCoefficient (double sampleRate, double seconds)
{
    // One-pole coefficient e^(-1 / (rate x seconds)), e.g. 48000 Hz and 0.012 s give e^(-1/576) ≈
    // 0.9983.
    return (float)std::exp (-1.0 / (sampleRate * seconds));
}
} // namespace

void PunchShaper::prepare (double sampleRate)
{
    fastAttack = smoothingCoefficient (sampleRate, fastAttackSeconds);
    fastRelease = smoothingCoefficient (sampleRate, fastReleaseSeconds);
    slowAttack = smoothingCoefficient (sampleRate, slowAttackSeconds);
    slowRelease = smoothingCoefficient (sampleRate, slowReleaseSeconds);
    gainSmoothing = smoothingCoefficient (sampleRate, 0.0015);
    // 10^0.6 ≈ 3.98, a fast-to-slow ratio of 12 dB.
    fullBoostRatio = (float)std::pow (10.0, 0.6);

    for (auto& state : states)
        state = {};
}

void PunchShaper::process (float* const* channels, int numChannels, int numSamples, float amount)
{
    // The negated test also returns on a NaN amount.
    if (! (amount > 1.0e-4f))
        return;

    // 10^0.3 ≈ 1.995 is the full boost of 6 dB; boostPerUnit is how far the gain rises above 1 at
    // full boost, e.g. amount 0.5 gives 0.4976.
    const auto boost = (float)std::pow (10.0, 0.3);
    const auto boostPerUnit = (boost - 1.0f) * amount;

    // At most the first two channels are processed, one for each of the two states.
    if (numChannels >= 1)
        processChannels (channels, std::min (numChannels, 2), numSamples, boostPerUnit);
}

void PunchShaper::processChannels (float* const* channels, int numChannels, int numSamples, float boostPerUnit)
{
    // The fraction of the full boost, 20 log10 (ratio) / 12 clamped to 0..1, taken as
    // log2 of the ratio clamped to 1..fullBoostRatio through FastMath, within 1e-6 of
    // log10f (tested against the plain law).
    const auto log2ToBoostFraction = (float)(20.0 * std::log10 (2.0) / 12.0);
    const auto maxRatio = fullBoostRatio;

    ChannelPair::Pair fast { states[0].fastEnvelope, states[1].fastEnvelope };
    ChannelPair::Pair slow { states[0].slowEnvelope, states[1].slowEnvelope };
    ChannelPair::Pair gain { states[0].gain, states[1].gain };

    ChannelPair::applyEnvelopeGain (channels, numChannels, numSamples,
                                    { fastAttack, fastRelease, slowAttack, slowRelease, gainSmoothing }, fast, slow, gain,
                                    [=] (float fastLevel, float slowLevel)
                                    {
                                        // The 1e-9 offsets keep the ratio finite when both
                                        // envelopes are zero; it is then 1, and the gain is 1.
                                        const auto ratio = (fastLevel + 1.0e-9f) / (slowLevel + 1.0e-9f);
                                        const auto clampedRatio = std::min (std::max (ratio, 1.0f), maxRatio);
                                        // Example: ratio 2 gives log2 = 1, times 0.5017 = about
                                        // half the full boost; ratio 1 gives a gain of exactly 1,
                                        // and ratio 10^0.6 gives the full boost.
                                        return 1.0f + boostPerUnit * (FastMath::log2 (clampedRatio) * log2ToBoostFraction);
                                    });

    // Only processed channels get their state back; with one channel, states[1] keeps its old
    // values.
    for (int c = 0; c < numChannels; ++c)
        states[c] = { fast[c], slow[c], gain[c] };
}
