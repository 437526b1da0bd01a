#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

/** Stand-ins for the library's transcendental functions where one call per
    sample, band, bin or network unit would dominate the cost.

    Each is a template over float or a GCC vector of floats, built from plain
    arithmetic and bit operations only (no tables, no fused or approximate
    instructions), so loops over them vectorise and every lane of every vector
    width gives the same bits as the scalar call: the model kernels of all
    instruction sets agree bit for bit. The functions have internal linkage, so
    that a copy built for a wider instruction set never replaces the portable one.

    Worst relative errors against the library in double precision, over the ranges
    the callers meet (FastMathTest holds the shapers' to 1e-5, the network's to 1e-6):
    log2 3.6e-7, exp2 5.1e-7, pow 2.2e-6, decibelsToGain 8.5e-7; exp 8e-8,
    tanh 1.3e-7, sigmoid 1.5e-7, log10 4.1e-7. */
namespace FastMath
{
/** The integer lanes that match Float: int32 for float, a vector of them otherwise. */
template <typename Float>
using IntOf = std::conditional_t<std::is_same_v<Float, float>, std::int32_t, decltype (Float {} < Float {})>;

template <typename To, typename From>
static inline To bitCast (From value) noexcept
{
    static_assert (sizeof (To) == sizeof (From));
    To result;
    std::memcpy (&result, &value, sizeof (result));
    return result;
}

template <typename Float>
static inline Float broadcast (float value) noexcept
{
    return Float {} + value;
}

template <typename Float>
static inline Float minimum (Float a, Float b) noexcept
{
    return a < b ? a : b;
}

template <typename Float>
static inline Float maximum (Float a, Float b) noexcept
{
    return a > b ? a : b;
}

/** One step of a one-pole follower, (1 - k) level + k envelope, where k is the
    attack coefficient while level is above envelope and the release coefficient
    otherwise. With attack faster than release (attack < release) the attack step
    is then the larger of the two, so the larger is taken instead of a branch that
    noisy input mispredicts; they can differ only by rounding where level and
    envelope all but coincide. */
template <typename Float>
static inline Float followEnvelope (Float level, Float envelope, float attack, float release) noexcept
{
    return maximum ((1.0f - attack) * level + attack * envelope, (1.0f - release) * level + release * envelope);
}

/** The integer lanes of value converted to Float. */
template <typename Float, typename Int>
static inline Float toFloat (Int value) noexcept
{
    if constexpr (std::is_same_v<Float, float>)
        return (float) value;
    else
        return __builtin_convertvector (value, Float);
}

/** log2 (x) for positive normal x (0 and denormals give about -127).
    x = 2^e m with m in [sqrt 0.5, sqrt 2), and ln m = 2 atanh (s), s = (m - 1) / (m + 1),
    with atanh (s) / s from a minimax quadratic in s^2 (|s| < 0.172, relative error
    1.2e-7), which stays relatively accurate near x = 1 where the logarithm goes to zero. */
template <typename Float>
static inline Float log2 (Float x) noexcept
{
    using Int = IntOf<Float>;
    constexpr std::int32_t sqrtHalfBits = 0x3f3504f3;
    constexpr float twoOverLn2 = 2.8853900817779268f;

    // Without the sign bit the subtraction cannot overflow: a negative x, which no
    // caller means to pass but a crafted model can produce, reads as |x|.
    const auto bits = (bitCast<Int> (x) & 0x7fffffff) - sqrtHalfBits;
    const auto mantissa = bitCast<Float> ((bits & 0x007fffff) + sqrtHalfBits);
    const auto s = (mantissa - 1.0f) / (mantissa + 1.0f);
    const auto s2 = s * s;

    auto p = broadcast<Float> (twoOverLn2 * 0.2064818643267907f);
    p = p * s2 + twoOverLn2 * 0.3332611185005487f;
    p = p * s2 + twoOverLn2 * 1.0000001186870138f;
    return toFloat<Float> (bits >> 23) + s * p;
}

/** 2^n scaled by Float's lanes' n, given shifted = n + 1.5 x 2^23 (n in [-126, 127]). */
template <typename Float>
static inline Float powerOfTwoFromShifted (Float shifted) noexcept
{
    using Int = IntOf<Float>;
    constexpr std::int32_t roundingOffsetBits = 0x4b400000;
    return bitCast<Float> ((bitCast<Int> (shifted) - roundingOffsetBits + 127) << 23);
}

/** 2^y for y up to 127 (not checked); below -125 y counts as -125, so that the
    result is never a denormal (which would cost a microcode assist). 2^n with n
    the nearest integer, times a minimax polynomial of degree 5 for 2^f on
    [-0.5, 0.5] (relative error 4.3e-7). */
template <typename Float>
static inline Float exp2 (Float y) noexcept
{
    constexpr float roundingOffset = 12582912.0f; // adding 1.5 x 2^23 rounds to an integer
    y = maximum (y, broadcast<Float> (-125.0f));
    const auto shifted = y + roundingOffset;
    const auto f = y - (shifted - roundingOffset);

    auto p = broadcast<Float> (1.112550768273673e-3f);
    p = p * f + 9.666282524684459e-3f;
    p = p * f + 5.5574004733197846e-2f;
    p = p * f + 2.402235065068621e-1f;
    p = p * f + 6.931428306083526e-1f;
    p = p * f + 1.0f;
    return p * powerOfTwoFromShifted (shifted);
}

/** base^exponent for a positive base. */
template <typename Float>
static inline Float pow (Float base, Float exponent) noexcept
{
    return exp2 (exponent * log2 (base));
}

/** 10^(decibels / 20). */
template <typename Float>
static inline Float decibelsToGain (Float decibels) noexcept
{
    constexpr float log2Of10Over20 = 0.16609640474436813f;
    return exp2 (decibels * log2Of10Over20);
}

/** e^x, x clamped to [-87, 87], so that the result and its reciprocal are normal. A plain 2^(x log2 e) would
    lose |x| x 6e-8 to the rounding of the product, so x - n ln 2 is taken with ln 2
    split into a part whose products with n are exact and a small rest, and e^r on
    |r| <= ln 2 / 2 comes from a degree-7 minimax polynomial (Cephes' expf). */
template <typename Float>
static inline Float exp (Float x) noexcept
{
    constexpr float roundingOffset = 12582912.0f;
    constexpr float log2e = 1.44269504088896341f;
    x = minimum (maximum (x, broadcast<Float> (-87.0f)), broadcast<Float> (87.0f));
    const auto shifted = x * log2e + roundingOffset;
    const auto n = shifted - roundingOffset;
    const auto r = (x - n * 0.693359375f) - n * -2.12194440e-4f;

    auto p = broadcast<Float> (1.9875691500e-4f);
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    return (p * (r * r) + r + 1.0f) * powerOfTwoFromShifted (shifted);
}

/** tanh (x): an odd polynomial up to |x| = 0.625 (Cephes' tanhf), beyond it
    1 - 2 / (e^(2|x|) + 1) with the sign of x, which would cancel too much nearer 0.
    |x| is capped at 10, where the result has rounded to 1. */
template <typename Float>
static inline Float tanh (Float x) noexcept
{
    using Int = IntOf<Float>;
    constexpr std::int32_t signBit = std::numeric_limits<std::int32_t>::min();
    const auto magnitude = bitCast<Float> (bitCast<Int> (x) & ~signBit);

    const auto z = x * x;
    auto p = broadcast<Float> (-5.70498872745e-3f);
    p = p * z + 2.06390887954e-2f;
    p = p * z - 5.37397155531e-2f;
    p = p * z + 1.33314422036e-1f;
    p = p * z - 3.33332819422e-1f;
    const auto nearZero = p * z * x + x;

    const auto e = exp (minimum (magnitude, broadcast<Float> (10.0f)) * 2.0f);
    const auto farMagnitude = 1.0f - 2.0f / (e + 1.0f);
    const auto far = bitCast<Float> (bitCast<Int> (farMagnitude) | (bitCast<Int> (x) & signBit));
    return magnitude > 0.625f ? far : nearZero;
}

/** 1 / (e^-x + 1). */
template <typename Float>
static inline Float sigmoid (Float x) noexcept
{
    return 1.0f / (exp (-x) + 1.0f);
}

/** log10 (x) for positive x. */
template <typename Float>
static inline Float log10 (Float x) noexcept
{
    constexpr float log10Of2 = 0.30102999566398120f;
    return log2 (x) * log10Of2;
}
} // namespace FastMath
