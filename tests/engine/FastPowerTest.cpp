#include "FastPower.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
double relativeError (float approximation, double exact)
{
    return std::abs ((double) approximation - exact) / exact;
}
} // namespace

TEST (FastPower, DecibelsToGainOverTheGateRange)
{
    // The gate's gain in dB lies between -90 (its deepest range) and 0.
    auto worst = 0.0;

    for (int i = 0; i <= 900000; ++i)
    {
        const auto decibels = -90.0f * (float) i / 900000.0f;
        worst = std::max (worst, relativeError (FastPower::decibelsToGain (decibels), std::pow (10.0, decibels / 20.0)));
    }

    EXPECT_LT (worst, 1.0e-5);
}

TEST (FastPower, PowerOverTheExpanderRange)
{
    // The sustain expander raises an envelope ratio in [1e-9, 1] to k - 1 (up
    // to 16 for the steepest settings) and clamps the result at its band
    // floor, never below -120 dB.
    auto worst = 0.0;

    for (auto exponent = 0.05f; exponent <= 16.0f; exponent *= 1.1f)
    {
        for (int i = 0; i <= 20000; ++i)
        {
            const auto base = (float) std::pow (10.0, -9.0 * i / 20000.0);
            const auto exact = std::pow ((double) base, (double) exponent);

            if (exact >= 1.0e-6)
                worst = std::max (worst, relativeError (FastPower::pow (base, exponent), exact));
        }
    }

    EXPECT_LT (worst, 1.0e-5);
}

TEST (FastPower, ExtremesStayFinite)
{
    EXPECT_EQ (FastPower::exp2 (0.0f), 1.0f);
    EXPECT_EQ (FastPower::log2 (1.0f), 0.0f);
    EXPECT_GT (FastPower::pow (1.0e-30f, 0.5f), 0.0f);
    EXPECT_GE (FastPower::exp2 (-1000.0f), 0.0f);
    EXPECT_LT (FastPower::exp2 (-1000.0f), 1.0e-37f);
    EXPECT_TRUE (std::isfinite (FastPower::log2 (0.0f)));
}
