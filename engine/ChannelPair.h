#pragma once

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
} // namespace ChannelPair
