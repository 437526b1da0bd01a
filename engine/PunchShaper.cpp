#include "PunchShaper.h"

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
    fullBoostRatio = (float)std::pow (10.0, 0.6);

    for (auto& state : states)
        state = {};
}

void PunchShaper::process (float* const* channels, int numChannels, int numSamples, float amount)
{
    if (! (amount > 1.0e-4f))
        return;

    const auto boost = (float)std::pow (10.0, 0.3);
    const auto boostPerUnit = (boost - 1.0f) * amount;

    if (numChannels >= 2)
        processChannels<2> (channels, numSamples, boostPerUnit);
    else if (numChannels == 1)
        processChannels<1> (channels, numSamples, boostPerUnit);
}

// Per chunk three passes: the envelope recursions, the gain targets, the gain
// recursion. The recursions are serial and run the channels side by side; the
// targets, with their logarithm, are independent and vectorise on their own.
template <int channelCount>
void PunchShaper::processChannels (float* const* channels, int numSamples, float boostPerUnit)
{
    // The fraction of the full boost, 20 log10 (ratio) / 12 clamped to 0..1, taken as
    // log2 of the ratio clamped to 1..fullBoostRatio through FastMath, within 1e-6 of
    // log10f (tested against the plain law).
    const auto log2ToBoostFraction = (float)(20.0 * std::log10 (2.0) / 12.0);

    PunchChannelState local[channelCount];
    std::copy_n (states, channelCount, local);

    float fast[channelCount][chunkSize], slowThenTarget[channelCount][chunkSize];

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const auto length = std::min (chunkSize, numSamples - start);

        for (int i = 0; i < length; ++i)
        {
            for (int c = 0; c < channelCount; ++c)
            {
                auto& s = local[c];
                const auto level = std::abs (channels[c][start + i]);

                s.fastEnvelope = FastMath::followEnvelope (level, s.fastEnvelope, fastAttack, fastRelease);
                s.slowEnvelope = FastMath::followEnvelope (level, s.slowEnvelope, slowAttack, slowRelease);

                fast[c][i] = s.fastEnvelope;
                slowThenTarget[c][i] = s.slowEnvelope;
            }
        }

        for (int c = 0; c < channelCount; ++c)
        {
            for (int i = 0; i < length; ++i)
            {
                const auto ratio = (fast[c][i] + 1.0e-9f) / (slowThenTarget[c][i] + 1.0e-9f);
                const auto clampedRatio = std::min (std::max (ratio, 1.0f), fullBoostRatio);
                slowThenTarget[c][i] = 1.0f + boostPerUnit * (FastMath::log2 (clampedRatio) * log2ToBoostFraction);
            }
        }

        for (int i = 0; i < length; ++i)
        {
            for (int c = 0; c < channelCount; ++c)
            {
                auto& s = local[c];
                s.gain = (1.0f - gainSmoothing) * slowThenTarget[c][i] + gainSmoothing * s.gain;
                channels[c][start + i] *= s.gain;
            }
        }
    }

    std::copy_n (local, channelCount, states);
}
