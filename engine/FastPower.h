#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

/** Inline, branch-free replacements for the per-sample powers of the gain
    laws, where a libm call per sample and band would dominate the time-domain
    stages. Relative error about 2e-6 at most for results from 1 down to 1e-6
    (mostly the float rounding of exponent x log2 (base)); the tests hold them
    to 1e-5 against std::pow. */
struct FastPower
{
    /** 2^x for x in [-125, 127]; x is clamped to that range, so that the
        result is never a denormal (which would cost a microcode assist). */
    static float exp2 (float x) noexcept
    {
        x = std::min (std::max (x, -125.0f), 127.0f);

        // Adding and removing 1.5 * 2^23 rounds to the nearest integer.
        const auto whole = (x + 12582912.0f) - 12582912.0f;
        const auto f = x - whole; // in [-0.5, 0.5]

        // Taylor series of e^(f ln 2) to the sixth power: error below 2e-7 on [-0.5, 0.5].
        auto p = 1.5403530393381609e-4f;
        p = p * f + 1.3333558146428443e-3f;
        p = p * f + 9.6181291076284772e-3f;
        p = p * f + 5.5504108664821580e-2f;
        p = p * f + 2.4022650695910071e-1f;
        p = p * f + 6.9314718055994531e-1f;
        p = p * f + 1.0f;

        const auto scaleBits = (std::int32_t) ((std::int32_t) whole + 127) << 23;
        float scale;
        std::memcpy (&scale, &scaleBits, sizeof (scale));
        return p * scale;
    }

    /** log2 (x) for positive x; values below the smallest normal float are
        taken as that value. */
    static float log2 (float x) noexcept
    {
        x = std::max (x, 1.17549435e-38f);

        // Split x into 2^e * m with m in [sqrt(1/2), sqrt(2)).
        std::int32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        constexpr std::int32_t sqrtHalfBits = 0x3f3504f3;
        bits -= sqrtHalfBits;
        const auto exponent = (float) (bits >> 23);
        bits = (bits & 0x007fffff) + sqrtHalfBits;
        float m;
        std::memcpy (&m, &bits, sizeof (m));

        // ln m = 2 atanh (s) with s = (m - 1) / (m + 1), |s| < 0.172: five terms
        // leave an error below 3e-8.
        const auto s = (m - 1.0f) / (m + 1.0f);
        const auto s2 = s * s;
        auto p = 1.0f / 9.0f;
        p = p * s2 + 1.0f / 7.0f;
        p = p * s2 + 1.0f / 5.0f;
        p = p * s2 + 1.0f / 3.0f;
        p = p * s2 + 1.0f;
        constexpr auto twoOverLn2 = 2.8853900817779268f;
        return exponent + s * p * twoOverLn2;
    }

    /** base^exponent for a positive base. */
    static float pow (float base, float exponent) noexcept
    {
        return exp2 (exponent * log2 (base));
    }

    /** 10^(decibels / 20). */
    static float decibelsToGain (float decibels) noexcept
    {
        constexpr auto log2Of10Over20 = 0.16609640474436813f;
        return exp2 (decibels * log2Of10Over20);
    }
};
