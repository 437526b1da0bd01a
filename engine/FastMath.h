#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

/** Branch-free pieces of the shapers' per-sample laws: an envelope step, and a
    base-2 logarithm and power in plain arithmetic without tables, so that loops
    over them vectorise, which the library's log10f and powf do not. The log2 and
    exp2 keep a relative error below 1e-6 on the ranges the shapers use (FastMathTest). */
namespace FastMath
{
/** One step of a one-pole follower, (1 - k) level + k envelope, where k is the
    attack coefficient while level is above envelope and the release coefficient
    otherwise. With attack faster than release (attack < release) the attack step
    is then the larger of the two, so the larger is taken instead of a branch that
    noisy input mispredicts; they can differ only by rounding where level and
    envelope all but coincide. */
inline float followEnvelope (float level, float envelope, float attack, float release) noexcept
{
    return std::max ((1.0f - attack) * level + attack * envelope, (1.0f - release) * level + release * envelope);
}

/** log2 (x) for a positive normal x: x = 2^e m with m in [sqrt 0.5, sqrt 2), and
    ln m = 2 atanh ((m - 1) / (m + 1)) from four series terms, whose relative
    error stays tiny near x = 1 where the logarithm goes to zero. */
inline float log2 (float x) noexcept
{
    constexpr std::uint32_t sqrtHalfBits = 0x3f3504f3;
    constexpr float twoOverLn2 = 2.885390081777927f;

    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    const auto exponent = (std::int32_t) (bits - sqrtHalfBits) >> 23;
    const auto mantissaBits = bits - ((std::uint32_t)exponent << 23);

    float mantissa;
    std::memcpy (&mantissa, &mantissaBits, sizeof (mantissa));

    const auto t = (mantissa - 1.0f) / (mantissa + 1.0f);
    const auto t2 = t * t;
    const auto series = 1.0f + t2 * (1.0f / 3.0f + t2 * (1.0f / 5.0f + t2 * (1.0f / 7.0f)));
    return t * series * twoOverLn2 + (float)exponent;
}

/** 2^y for y in [-126, 127] (not checked): the nearest integer n through the
    float rounding trick, 2^(y - n) from a degree-6 Taylor polynomial. */
inline float exp2 (float y) noexcept
{
    constexpr float roundingOffset = 12582912.0f; // 1.5 * 2^23: adding it rounds to an integer
    constexpr std::uint32_t roundingOffsetBits = 0x4b400000;
    constexpr float ln2 = 0.6931471805599453f;

    const auto shifted = y + roundingOffset;
    const auto fraction = (y - (shifted - roundingOffset)) * ln2;
    const auto power = 1.0f + fraction * (1.0f + fraction * (1.0f / 2.0f + fraction * (1.0f / 6.0f + fraction * (1.0f / 24.0f + fraction * (1.0f / 120.0f + fraction * (1.0f / 720.0f))))));

    std::uint32_t shiftedBits;
    std::memcpy (&shiftedBits, &shifted, sizeof (shiftedBits));
    const auto scaleBits = (shiftedBits - roundingOffsetBits + 127u) << 23;

    float scale;
    std::memcpy (&scale, &scaleBits, sizeof (scale));
    return power * scale;
}
} // namespace FastMath
