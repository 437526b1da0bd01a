#include "FastMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

// The larger of the two steps must be the attack step exactly when the level is
// above the envelope, up to rounding where the two all but coincide.
TEST (FastMath, FollowEnvelopeIsTheAttackReleaseStep)
{
    constexpr float attack = 0.93f, release = 0.9999f;
    std::mt19937 generator (1);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    auto envelope = 0.0f;

    for (int n = 0; n < 1000000; ++n)
    {
        const auto level = n % 1000 < 500 ? unit (generator) : envelope * (1.0f + 1.0e-7f * (unit (generator) - 0.5f));
        const auto coeff = level > envelope ? attack : release;
        const auto expected = (1.0f - coeff) * level + coeff * envelope;

        envelope = FastMath::followEnvelope (level, envelope, attack, release);
        ASSERT_NEAR (envelope, expected, 2.4e-7f * expected) << n;
    }
}

// Every float from 1 to 4, where the punch shaper's logarithm starts at zero and
// only a relative bound says anything.
TEST (FastMath, Log2IsRelativelyAccurateJustAboveOne)
{
    EXPECT_EQ (FastMath::log2 (1.0f), 0.0f);
    auto worst = 0.0;

    for (auto x = std::nextafter (1.0f, 2.0f); x <= 4.0f; x = std::nextafter (x, 5.0f))
    {
        const auto exact = std::log2 ((double)x);
        worst = std::max (worst, std::abs (FastMath::log2 (x) - exact) / exact);
    }

    EXPECT_LT (worst, 1.0e-6);
}

// Envelope ratios from 1e-13 to 1 as the tail shaper meets them, and a spread of
// magnitudes either side.
TEST (FastMath, Log2IsAbsolutelyAccurateOverTheNormalRange)
{
    auto worst = 0.0;

    for (auto x = 1.0e-30f; x < 1.0e30f; x *= 1.0007f)
        worst = std::max (worst, std::abs (FastMath::log2 (x) - std::log2 ((double)x)));

    EXPECT_LT (worst, 1.0e-5);
}

TEST (FastMath, Exp2IsRelativelyAccurateOverItsDomain)
{
    auto worst = 0.0;

    for (auto y = -126.0f; y <= 127.0f; y += 0.000371f)
    {
        const auto exact = std::exp2 ((double)y);
        worst = std::max (worst, std::abs (FastMath::exp2 (y) - exact) / exact);
    }

    EXPECT_LT (worst, 1.0e-6);
}
