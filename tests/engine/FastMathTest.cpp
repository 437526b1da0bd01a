#include "FastMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

namespace
{
typedef float Float4 __attribute__ ((vector_size (16)));

double relativeError (float approximation, double exact)
{
    return std::abs ((double) approximation - exact) / std::abs (exact);
}

/** count + 1 points from first to last, evenly or (logarithmic) geometrically spaced. */
std::vector<float> spread (double first, double last, int count, bool logarithmic)
{
    std::vector<float> points;

    for (int i = 0; i <= count; ++i)
    {
        const auto t = (double) i / count;
        points.push_back ((float) (logarithmic ? first * std::pow (last / first, t) : first + (last - first) * t));
    }

    return points;
}

struct Approximation
{
    const char* name;
    std::function<float (float)> scalar;
    std::function<Float4 (Float4)> vector;
    std::function<double (double)> exact;
    std::vector<float> inputs; // the range the callers meet
    double bound;
};

// The shapers' laws may stray by 1e-5; the network's functions by 1e-6, so that its
// mask stays within 1e-4 of the framework it was trained in.
std::vector<Approximation> approximations()
{
    return {
        { "decibelsToGain, gate gains", [] (float x) { return FastMath::decibelsToGain (x); }, [] (Float4 x) { return FastMath::decibelsToGain (x); },
          [] (double x) { return std::pow (10.0, x / 20.0); }, spread (-90.0, 0.0, 900000, false), 1.0e-5 },
        { "exp2", [] (float x) { return FastMath::exp2 (x); }, [] (Float4 x) { return FastMath::exp2 (x); },
          [] (double x) { return std::exp2 (x); }, spread (-125.0, 127.0, 700000, false), 1.0e-6 },
        { "exp", [] (float x) { return FastMath::exp (x); }, [] (Float4 x) { return FastMath::exp (x); },
          [] (double x) { return std::exp (x); }, spread (-87.0, 87.0, 700000, false), 1.0e-6 },
        { "tanh", [] (float x) { return FastMath::tanh (x); }, [] (Float4 x) { return FastMath::tanh (x); },
          [] (double x) { return std::tanh (x); }, spread (-20.0, 20.0, 800000, false), 1.0e-6 },
        { "tanh near zero", [] (float x) { return FastMath::tanh (x); }, [] (Float4 x) { return FastMath::tanh (x); },
          [] (double x) { return std::tanh (x); }, spread (1.0e-9, 1.0, 200000, true), 1.0e-6 },
        { "sigmoid", [] (float x) { return FastMath::sigmoid (x); }, [] (Float4 x) { return FastMath::sigmoid (x); },
          [] (double x) { return 1.0 / (std::exp (-x) + 1.0); }, spread (-30.0, 30.0, 600000, false), 1.0e-6 },
        { "log10, band energies", [] (float x) { return FastMath::log10 (x); }, [] (Float4 x) { return FastMath::log10 (x); },
          [] (double x) { return std::log10 (x); }, spread (1.0e-10, 1.0e12, 800000, true), 1.0e-6 },
        { "log10 near one", [] (float x) { return FastMath::log10 (x); }, [] (Float4 x) { return FastMath::log10 (x); },
          [] (double x) { return std::log10 (x); }, spread (0.8, 1.25, 400000, false), 1.0e-6 },
    };
}
} // namespace

TEST (FastMath, ApproximationsStayWithinTheirBoundsOverTheRangesTheyMeet)
{
    for (const auto& approximation : approximations())
    {
        auto worst = 0.0;
        auto worstInput = 0.0f;

        for (auto x : approximation.inputs)
        {
            const auto exact = approximation.exact ((double) x);

            if (exact == 0.0)
                continue;

            const auto error = relativeError (approximation.scalar (x), exact);

            if (error > worst)
            {
                worst = error;
                worstInput = x;
            }
        }

        EXPECT_LT (worst, approximation.bound) << approximation.name << ", worst at " << worstInput;
    }
}

TEST (FastMath, VectorLanesGiveTheBitsOfTheScalarCall)
{
    for (const auto& approximation : approximations())
    {
        const auto& inputs = approximation.inputs;

        for (std::size_t i = 0; i + 4 <= inputs.size(); i += 4)
        {
            Float4 lanes;
            std::memcpy (&lanes, inputs.data() + i, sizeof (lanes));
            const auto results = approximation.vector (lanes);

            for (std::size_t lane = 0; lane < 4; ++lane)
            {
                const auto expected = approximation.scalar (inputs[i + lane]);
                ASSERT_EQ (std::memcmp (&expected, reinterpret_cast<const float*> (&results) + lane, sizeof (float)), 0)
                    << approximation.name << " at " << inputs[i + lane];
            }
        }
    }
}

TEST (FastMath, PowerOverTheExpanderAndMaskRanges)
{
    // The sustain expander raises an envelope ratio in [1e-9, 1] to k - 1 (up
    // to 16 for the steepest settings) and clamps the result at its band
    // floor, never below -120 dB; the mask composition raises a smoothed mask
    // in [0, 1] to the De-Bleed amount.
    auto worst = 0.0;

    for (auto exponent = 0.001f; exponent <= 16.0f; exponent *= 1.1f)
    {
        for (int i = 0; i <= 20000; ++i)
        {
            const auto base = (float) std::pow (10.0, -9.0 * i / 20000.0);
            const auto exact = std::pow ((double) base, (double) exponent);

            if (exact >= 1.0e-6)
                worst = std::max (worst, relativeError (FastMath::pow (base, exponent), exact));
        }
    }

    EXPECT_LT (worst, 1.0e-5);
}

// Every float from 1 to 4, where the punch shaper's logarithm starts at zero and
// only a relative bound says anything.
TEST (FastMath, Log2IsRelativelyAccurateJustAboveOne)
{
    EXPECT_EQ (FastMath::log2 (1.0f), 0.0f);
    auto worst = 0.0;

    for (auto x = std::nextafter (1.0f, 2.0f); x <= 4.0f; x = std::nextafter (x, 5.0f))
        worst = std::max (worst, relativeError (FastMath::log2 (x), std::log2 ((double) x)));

    EXPECT_LT (worst, 1.0e-6);
}

// Envelope ratios from 1e-13 to 1 as the tail shaper meets them, and a spread of
// magnitudes either side.
TEST (FastMath, Log2IsAbsolutelyAccurateOverTheNormalRange)
{
    auto worst = 0.0;

    for (auto x = 1.0e-30f; x < 1.0e30f; x *= 1.0007f)
        worst = std::max (worst, std::abs (FastMath::log2 (x) - std::log2 ((double) x)));

    EXPECT_LT (worst, 1.0e-5);
}

TEST (FastMath, ClampedInputsStayFiniteAndNormal)
{
    EXPECT_EQ (FastMath::exp2 (0.0f), 1.0f);
    EXPECT_EQ (FastMath::exp (0.0f), 1.0f);
    EXPECT_EQ (FastMath::sigmoid (0.0f), 0.5f);
    EXPECT_EQ (FastMath::tanh (0.0f), 0.0f);
    EXPECT_EQ (FastMath::tanh (50.0f), 1.0f);
    EXPECT_EQ (FastMath::tanh (-50.0f), -1.0f);
    EXPECT_EQ (FastMath::sigmoid (200.0f), 1.0f);

    for (auto tiny : { FastMath::exp2 (-1000.0f), FastMath::exp (-1000.0f), FastMath::sigmoid (-1000.0f) })
    {
        EXPECT_GE (tiny, std::numeric_limits<float>::min());
        EXPECT_LT (tiny, 1.0e-37f);
    }

    EXPECT_TRUE (std::isfinite (FastMath::exp (1000.0f)));
    EXPECT_TRUE (std::isfinite (FastMath::log2 (0.0f)));
    EXPECT_GT (FastMath::pow (1.0e-30f, 0.5f), 0.0f);
}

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
