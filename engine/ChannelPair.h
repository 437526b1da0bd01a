#pragma once

#include "FastMath.h"

#include <algorithm>

#include <xmmintrin.h>

/** Two channels' values side by side in one vector (channel c in lane c; lanes 2
    and 3 unused), so the serial recursions of a stereo stage run both channels
    for the price of one. A missing second channel rides along as silence. */
namespace ChannelPair
{
using Pair = __m128;

inline Pair load (const float* source) noexcept
{
    return _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (source));
}

inline void store (float* destination, Pair value) noexcept
{
    _mm_storel_pi (reinterpret_cast<__m64*> (destination), value);
}

/** |sample i| of both channels. */
inline Pair magnitudes (const float* const* channels, int numChannels, int i) noexcept
{
    const Pair samples { channels[0][i], numChannels > 1 ? channels[1][i] : 0.0f, 0.0f, 0.0f };
    return _mm_andnot_ps (_mm_set1_ps (-0.0f), samples);
}

/** Attack and release of a fast and a slow envelope follower, and the one-pole
    smoothing of the gain. */
struct FollowerCoefficients
{
    float fastAttack, fastRelease, slowAttack, slowRelease, gainSmoothing;
};

/** The stereo shape of the punch and tail stages: per chunk, the fast and slow
    envelope recursions over |x|, then each gain target from the two envelopes
    as targetOf (fast, slow), then the smoothed gain applied. The recursions run
    both channels in one vector; the targets are independent of each other and
    vectorise on their own. numChannels is 1 or 2. */
template <typename TargetLaw>
inline void applyEnvelopeGain (float* const* channels, int numChannels, int numSamples, const FollowerCoefficients k,
                               Pair& fastState, Pair& slowState, Pair& gainState, TargetLaw targetOf) noexcept
{
    constexpr int chunkSize = 64;

    // Locals, not the references: the samples written could alias those, which
    // would keep the recursions in memory.
    auto fast = fastState, slow = slowState, gain = gainState;

    // Per sample the two channels' values side by side.
    alignas (16) float fastLevels[chunkSize][2], slowLevelsThenTargets[chunkSize][2];

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const auto length = std::min (chunkSize, numSamples - start);

        for (int i = 0; i < length; ++i)
        {
            const auto level = magnitudes (channels, numChannels, start + i);
            fast = FastMath::followEnvelope (level, fast, k.fastAttack, k.fastRelease);
            slow = FastMath::followEnvelope (level, slow, k.slowAttack, k.slowRelease);
            store (fastLevels[i], fast);
            store (slowLevelsThenTargets[i], slow);
        }

        const auto* fastValues = &fastLevels[0][0];
        auto* values = &slowLevelsThenTargets[0][0];

        for (int v = 0; v < 2 * length; ++v)
            values[v] = targetOf (fastValues[v], values[v]);

        for (int i = 0; i < length; ++i)
        {
            gain = (1.0f - k.gainSmoothing) * load (slowLevelsThenTargets[i]) + k.gainSmoothing * gain;

            for (int c = 0; c < numChannels; ++c)
                channels[c][start + i] *= gain[c];
        }
    }

    fastState = fast;
    slowState = slow;
    gainState = gain;
}
} // namespace ChannelPair
