/*
 * Tests the bleed network's inference against ReferenceModel, a plain restatement of every step.
 * Squared magnitudes become band energies, and those become log features relative to a smoothed
 * mean level. A tanh dense layer feeds two GRU layers, sigmoids give band gains, and a synthesis
 * matrix maps them back to bins clamped to 0..1. Blobs built with ModelBlobWriter are loaded
 * through loadFromMemory, and the masks and per-channel states are compared bit for bit for each
 * kernel level, or within a tolerance against the library functions. Other tests cover models that
 * cannot run, reset, GRU gate limits and channels sharing states modulo two.
 */
#include "BleedModel.h"
#include "FastMath.h"
#include "ModelBlobWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace
{
/** The network written straight from its formulas over the writer's row-major arrays:
    every sum over all of its terms, in ascending order, from the value named first. The
    logarithms, tanh and sigmoids come from FastMath, as in the engine, or from the
    library, as in the framework the models are trained in. */
class ReferenceModel
{
public:
    // Selects the implementation of log10, tanh and the sigmoid, so one reference can match the
    // engine bit for bit or measure its distance from exact functions.
    enum class Functions
    {
        fastMath,
        library
    };

    // Holds the same per-channel quantities as BleedModel's channel states, so the kernel test can
    // compare features and hidden states field by field.
    struct ChannelState
    {
        std::vector<float> hidden1, hidden2, bandEnergies, features;
        float runningMean = 0.0f;
        bool initialised = false;
    };

    // The hidden states start at zero, while the band energies and features are sized on first
    // use.
    explicit ReferenceModel (const ModelBlobWriter& blobToUse, Functions functionsToUse = Functions::fastMath)
        : blob (blobToUse), functions (functionsToUse), bins (blob.numBins), bands (blob.numBands), hidden (blob.hiddenSize)
    {
        for (auto& state : channels)
        {
            state.hidden1.assign (hidden, 0.0f);
            state.hidden2.assign (hidden, 0.0f);
        }
    }

    std::vector<float> computeMask (int channel, const std::vector<float>& magnitudes)
    {
        // Channels 2, 3 and so on fold onto the two states, as in the engine.
        auto& state = channels[channel % 2];

        std::vector<float> powers (bins);

        for (std::size_t b = 0; b < bins; ++b)
            powers[b] = magnitudes[b] * magnitudes[b];

        // bandWeights is a bands-by-bins row-major matrix, so each band energy is a weighted sum
        // of bin powers.
        state.bandEnergies = multiply (blob.bandWeights, nullptr, powers, bands);

        float energySum = 0.0f;

        for (auto energy : state.bandEnergies)
            energySum += energy;

        const float frameLevel = energySum / (float)bands;

        // Seeding the mean with the frame's own level makes the smoothing step below leave it
        // unchanged: (1 - s)L + sL = L. The first frame is therefore measured against itself.
        if (! state.initialised)
        {
            state.runningMean = frameLevel;
            state.initialised = true;
        }

        state.runningMean = (1.0f - blob.meanSmoothing) * frameLevel + blob.meanSmoothing * state.runningMean;
        // The floor keeps a silent frame's reference finite instead of taking the log of zero.
        const float reference = log10 (std::max (state.runningMean, 1.0e-10f));
        state.features.resize (bands);

        // Each feature is a quarter of the band's log10 distance from the reference, clamped to
        // ±3. A band 2 decades (20 dB in power) above the reference gives 0.5.
        for (std::size_t k = 0; k < bands; ++k)
            state.features[k] = std::clamp (0.25f * (log10 (state.bandEnergies[k] + 1.0e-10f) - reference), -3.0f, 3.0f);

        auto dense = multiply (blob.inputWeights, &blob.inputBias, state.features, hidden);

        for (auto& value : dense)
            value = tanh (value);

        // The second layer takes the first layer's new state, not its state from the previous
        // frame.
        state.hidden1 = gruStep (blob.gru1, dense, state.hidden1);
        state.hidden2 = gruStep (blob.gru2, state.hidden1, state.hidden2);

        auto gains = multiply (blob.outputWeights, &blob.outputBias, state.hidden2, bands);

        for (auto& gain : gains)
            gain = sigmoid (gain);

        auto mask = multiply (blob.synthesisWeights, nullptr, gains, bins);

        // std::clamp passes NaN through, because every comparison with NaN is false, so NaN is
        // mapped to unity explicitly.
        for (auto& value : mask)
            value = std::isnan (value) ? 1.0f : std::clamp (value, 0.0f, 1.0f);

        return mask;
    }

    ChannelState channels[2];

private:
    float log10 (float value) const { return functions == Functions::library ? std::log10 (value) : FastMath::log10 (value); }
    float tanh (float value) const { return functions == Functions::library ? std::tanh (value) : FastMath::tanh (value); }
    float sigmoid (float value) const { return functions == Functions::library ? 1.0f / (std::exp (-value) + 1.0f) : FastMath::sigmoid (value); }

    // Row-major: element (i, j) sits at i * x.size() + j. The sum starts from the bias, or from
    // zero, and adds terms in ascending j. This fixed order is what lets the kernel test demand
    // identical bits.
    static std::vector<float> multiply (const std::vector<float>& matrix, const std::vector<float>* bias, const std::vector<float>& x, std::size_t rows)
    {
        std::vector<float> result (rows);

        for (std::size_t i = 0; i < rows; ++i)
        {
            float sum = bias != nullptr ? (*bias)[i] : 0.0f;

            for (std::size_t j = 0; j < x.size(); ++j)
                sum += matrix[i * x.size() + j] * x[j];

            result[i] = sum;
        }

        return result;
    }

    // Gate rows come in three blocks of hidden: reset [0, H), update [H, 2H) and candidate [2H,
    // 3H). The reset gate scales the whole state-side candidate term, including its bias. An
    // update gate of 1 keeps the old state, and 0 takes the candidate.
    std::vector<float> gruStep (const ModelBlobWriter::Gru& gru, const std::vector<float>& x, const std::vector<float>& h) const
    {
        const auto gx = multiply (gru.weightIh, &gru.biasIh, x, 3 * hidden);
        const auto gh = multiply (gru.weightHh, &gru.biasHh, h, 3 * hidden);
        std::vector<float> next (hidden);

        for (std::size_t j = 0; j < hidden; ++j)
        {
            const float z = sigmoid (gx[hidden + j] + gh[hidden + j]);
            const float r = sigmoid (gx[j] + gh[j]);
            const float n = tanh (gx[2 * hidden + j] + r * gh[2 * hidden + j]);
            next[j] = n * (1.0f - z) + z * h[j];
        }

        return next;
    }

    // A copy of the blob, so the reference does not depend on the caller keeping the writer alive.
    ModelBlobWriter blob;
    Functions functions;
    std::size_t bins, bands, hidden;
};

// EXPECT rather than ASSERT, so a failed load is reported and the unloaded model is still returned
// for the caller's checks.
BleedModel loadedModel (const ModelBlobWriter& blob)
{
    const auto bytes = blob.toBytes();
    BleedModel model;
    EXPECT_TRUE (model.loadFromMemory (bytes.data(), bytes.size()));
    return model;
}

// The default sizes are 513 bins, 48 bands and 96 units, the ones the kernel test calls shipped
// sizes. Triangular bands are set before the network weights are randomised.
ModelBlobWriter shippedLikeBlob (std::uint32_t seed)
{
    auto blob = ModelBlobWriter::zeros();
    blob.useTriangularBands();
    blob.randomiseNetwork (seed, 0.2f);
    return blob;
}

/** Magnitudes spread over about 110 dB, like the bins of a real spectrum. */
std::vector<float> randomMagnitudes (std::mt19937& generator, int numBins, float gain = 1.0f)
{
    // Exponents from -4 to 1.5 give magnitudes from 10^-4 to about 31.6, which is 5.5 decades or
    // 110 dB.
    std::uniform_real_distribution<float> exponent (-4.0f, 1.5f);
    std::vector<float> magnitudes ((std::size_t)numBins);

    for (auto& magnitude : magnitudes)
        magnitude = gain * std::pow (10.0f, exponent (generator));

    return magnitudes;
}

::testing::AssertionResult sameBits (const std::vector<float>& expected, const float* actual)
{
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (std::memcmp (&expected[i], actual + i, sizeof (float)) != 0)
            return ::testing::AssertionFailure() << "index " << i << ": expected " << expected[i] << ", got " << actual[i];

    return ::testing::AssertionSuccess();
}

bool allEqual (const float* first, const float* last, float value)
{
    return std::all_of (first, last, [value] (float v)
                        { return v == value; });
}

bool allZero (const std::vector<float>& values)
{
    return allEqual (values.data(), values.data() + values.size(), 0.0f);
}

// Checks both channels: a model that did not run must leave every field at its starting value.
void expectRestingState (const BleedModel& model)
{
    for (const auto& state : model.channels)
    {
        EXPECT_FALSE (state.initialised);
        EXPECT_EQ (state.runningMean, 0.0f);
        EXPECT_TRUE (allZero (state.hidden1));
        EXPECT_TRUE (allZero (state.hidden2));
        EXPECT_TRUE (allZero (state.bandEnergies));
    }
}
} // namespace

TEST (BleedModelInference, ModelThatCannotRunGivesOnesAndKeepsItsState)
{
    // A model of 512 bins, so that a 513-bin frame does not match it.
    auto narrow = ModelBlobWriter::zeros (512);
    narrow.useTriangularBands();
    narrow.randomiseNetwork (4, 0.2f);
    auto shipped = shippedLikeBlob (5);

    struct Case
    {
        const char* name;
        BleedModel model;
        int numBinsIn;
    };

    Case cases[] = {
        {"not loaded", BleedModel(), 513},
        {"model of 512 bins, frame of 513", loadedModel (narrow), 513},
        {"model of 513 bins, frame of 512", loadedModel (shipped), 512},
        {"no bins", loadedModel (shipped), 0},
        {"negative bin count", loadedModel (shipped), -1},
    };

    std::mt19937 generator (6);
    const auto magnitudes = randomMagnitudes (generator, 513);

    for (auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        std::vector<float> mask (513, -7.0f);
        testCase.model.computeMask (0, magnitudes.data(), mask.data(), testCase.numBinsIn);
        testCase.model.computeMask (1, magnitudes.data(), mask.data(), testCase.numBinsIn);

        // A negative count writes nothing, so the written span is clamped to zero length. Every
        // value from that point on must still hold the -7 sentinel.
        const float* firstUnwritten = mask.data() + std::max (testCase.numBinsIn, 0);
        EXPECT_TRUE (allEqual (mask.data(), firstUnwritten, 1.0f));
        EXPECT_TRUE (allEqual (firstUnwritten, mask.data() + mask.size(), -7.0f));
        expectRestingState (testCase.model);
    }
}

// With all weights zero except the triangular bands, every gain is sigmoid(0) = 0.5. The bin
// tolerance allows for rounding in the synthesis sums.
TEST (BleedModelInference, UntrainedNetworkGivesHalfGainEverywhere)
{
    auto blob = ModelBlobWriter::zeros();
    blob.useTriangularBands();
    auto model = loadedModel (blob);

    std::mt19937 generator (7);
    std::vector<float> mask (513);

    for (int frame = 0; frame < 4; ++frame)
    {
        const auto magnitudes = randomMagnitudes (generator, 513);
        model.computeMask (frame % 2, magnitudes.data(), mask.data(), 513);

        EXPECT_EQ (model.bandGains, std::vector<float> (48, 0.5f));

        for (std::size_t bin = 0; bin < mask.size(); ++bin)
            ASSERT_NEAR (mask[bin], 0.5f, 1.0e-6f) << "bin " << bin;
    }
}

TEST (BleedModelInference, GruUpdateGateChoosesBetweenOldStateAndCandidate)
{
    constexpr int hidden = 8;
    const std::vector<float> input{0.3f, -0.7f, 0.1f, 0.9f, -0.2f, 0.5f, -0.4f, 0.8f};
    const std::vector<float> before{0.25f, -0.5f, 0.75f, -0.125f, 0.6f, -0.9f, 0.05f, 0.4f};

    {
        SCOPED_TRACE ("update gate 1: the state stays");
        auto blob = ModelBlobWriter::zeros (513, 4, hidden);
        blob.randomiseNetwork (8, 0.3f);
        // A bias of 100 on the update-gate rows drives the sigmoid to exactly 1 in float, so z * h
        // returns h unchanged and the candidate term is multiplied by zero.
        std::fill (blob.gru1.biasIh.begin() + hidden, blob.gru1.biasIh.begin() + 2 * hidden, 100.0f);

        auto model = loadedModel (blob);
        auto state = before;
        model.gruStep (model.gru1, input, state);
        EXPECT_EQ (state, before);
    }

    {
        SCOPED_TRACE ("update gate 0: the state becomes the candidate");
        // Only biases: input-side candidate c, state-side candidate d, reset gate sigmoid(0) = 0.5,
        // which scales d as well, so the candidate is tanh(c + 0.5 d).
        auto blob = ModelBlobWriter::zeros (513, 4, hidden);
        std::vector<float> expected;

        for (int j = 0; j < hidden; ++j)
        {
            // A bias of -100 on the update-gate rows drives it to 0, so the new state is the
            // candidate alone and the old state drops out.
            const float c = 0.1f * (float)j - 0.3f, d = 0.8f - 0.3f * (float)j;
            blob.gru1.biasIh[(std::size_t) (hidden + j)] = -100.0f;
            blob.gru1.biasIh[(std::size_t) (2 * hidden + j)] = c;
            blob.gru1.biasHh[(std::size_t) (2 * hidden + j)] = d;
            expected.push_back (std::tanh (c + 0.5f * d));
        }

        auto model = loadedModel (blob);
        auto state = before;
        model.gruStep (model.gru1, input, state);
        // Not bit for bit: the compiler may evaluate tanh of these constants correctly
        // rounded, which the library's tanhf does not promise.
        for (int j = 0; j < hidden; ++j)
            EXPECT_NEAR (state[(std::size_t)j], expected[(std::size_t)j], 1.0e-6f) << "unit " << j;
    }
}

TEST (BleedModelInference, FirstFrameAfterResetIsMeasuredAgainstItsOwnMeanLevel)
{
    auto blob = shippedLikeBlob (9);
    auto model = loadedModel (blob);
    std::mt19937 generator (10);
    std::vector<float> mask (513);

    // 40 dB louder than the frame that follows the reset: a stale mean would shift every feature by 2.
    for (int frame = 0; frame < 5; ++frame)
    {
        const auto loud = randomMagnitudes (generator, 513, 100.0f);
        model.computeMask (frame % 2, loud.data(), mask.data(), 513);
    }

    // The five loud frames left a running mean and hidden states that reset must clear before the
    // quiet frame.
    model.resetState();

    for (const auto& state : model.channels)
    {
        EXPECT_TRUE (allZero (state.hidden1));
        EXPECT_TRUE (allZero (state.hidden2));
        EXPECT_EQ (state.runningMean, 0.0f);
        EXPECT_FALSE (state.initialised);
    }

    const auto quiet = randomMagnitudes (generator, 513);
    model.computeMask (0, quiet.data(), mask.data(), 513);

    // Band energies are recomputed here from bandWeights, independently of the model's own
    // buffers.
    std::vector<float> energies (48, 0.0f);

    for (std::size_t k = 0; k < 48; ++k)
        for (std::size_t b = 0; b < 513; ++b)
            energies[k] += (quiet[b] * quiet[b]) * blob.bandWeights[k * 513 + b];

    float sum = 0.0f;

    for (auto energy : energies)
        sum += energy;

    const float frameLevel = sum / 48.0f;
    const auto& state = model.channels[0];
    EXPECT_TRUE (state.initialised);
    // On the first frame after reset the running mean must equal the frame's own level, not a
    // blend with the stale loud mean.
    EXPECT_NEAR (state.runningMean, frameLevel, 1.0e-6f * frameLevel);

    for (std::size_t k = 0; k < 48; ++k)
    {
        const float expected = std::clamp (0.25f * (std::log10 (energies[k] + 1.0e-10f) - std::log10 (frameLevel)), -3.0f, 3.0f);
        EXPECT_NEAR (state.features[k], expected, 1.0e-5f) << "band " << k;
    }
}

TEST (BleedModelInference, ChannelsKeepIndependentStatesAndChannelTwoIsChannelZero)
{
    auto blob = shippedLikeBlob (11);
    std::mt19937 generator (12);
    const auto first = randomMagnitudes (generator, 513);
    const auto second = randomMagnitudes (generator, 513);
    const auto other = randomMagnitudes (generator, 513, 10.0f);

    std::vector<float> otherMaskA (513), laterMaskA (513), otherMaskB (513), laterMaskB (513);

    // Channels 0, 1 and 2 are run in turn. Channel 2 must continue channel 0's state, so its mask
    // must equal that of two frames on channel 0.
    auto interleaved = loadedModel (blob);
    interleaved.computeMask (0, first.data(), laterMaskA.data(), 513);
    interleaved.computeMask (1, other.data(), otherMaskA.data(), 513);
    interleaved.computeMask (2, second.data(), laterMaskA.data(), 513);

    auto separate = loadedModel (blob);
    separate.computeMask (1, other.data(), otherMaskB.data(), 513);
    // Channel 1's state is captured after its only frame, so the checks below show that channel
    // 0's frames left it alone.
    const auto channelOneState = separate.channels[1];
    separate.computeMask (0, first.data(), laterMaskB.data(), 513);
    separate.computeMask (0, second.data(), laterMaskB.data(), 513);

    EXPECT_EQ (otherMaskA, otherMaskB);
    EXPECT_EQ (laterMaskA, laterMaskB);
    EXPECT_EQ (separate.channels[1].hidden2, channelOneState.hidden2);
    EXPECT_EQ (separate.channels[1].runningMean, channelOneState.runningMean);
    EXPECT_EQ (interleaved.channels[0].hidden2, separate.channels[0].hidden2);
}

// Loud, quiet and silent frames, with layers scaled up so that units saturate.
TEST (BleedModelInference, FastFunctionsKeepTheMaskWithinATenThousandthOfTheLibrarys)
{
    // A scale of 0.6 pushes units into saturation, where the fast tanh and sigmoid differ most
    // from the library's.
    for (const auto weightScale : { 0.2f, 0.6f })
    {
        SCOPED_TRACE (weightScale);
        auto blob = ModelBlobWriter::zeros();
        blob.useTriangularBands();
        blob.randomiseNetwork (16, weightScale);
        auto model = loadedModel (blob);
        ReferenceModel library (blob, ReferenceModel::Functions::library);

        std::mt19937 generator (17);
        std::uniform_real_distribution<float> decibels (-60.0f, 40.0f);
        std::vector<float> mask (513);
        auto worst = 0.0f;

        for (int frame = 0; frame < 200; ++frame)
        {
            // Each frame's overall level is drawn from -60 to +40 dB, on top of the spread within
            // the frame.
            auto magnitudes = randomMagnitudes (generator, 513, std::pow (10.0f, decibels (generator) / 20.0f));

            // Every 37th frame is silent, which exercises the floors in the band energies and the
            // mean.
            if (frame % 37 == 36)
                std::fill (magnitudes.begin(), magnitudes.end(), 0.0f);

            const auto expected = library.computeMask (frame % 2, magnitudes);
            model.computeMask (frame % 2, magnitudes.data(), mask.data(), 513);

            // The worst absolute difference is kept over every bin of every frame.
            for (std::size_t bin = 0; bin < mask.size(); ++bin)
                worst = std::max (worst, std::abs (mask[bin] - expected[bin]));
        }

        EXPECT_LT (worst, 1.0e-4f);
    }
}

class BleedModelKernelLevels : public ::testing::TestWithParam<KernelLevel>
{
};

TEST_P (BleedModelKernelLevels, MatchesTheReferenceBitForBit)
{
    // Levels the CPU cannot run are skipped rather than failed.
    if (! isKernelLevelSupported (GetParam()))
        GTEST_SKIP() << "this CPU lacks the instruction set";

    struct Case
    {
        const char* name;
        int bins, bands, hidden;
        bool triangularBands;
    };

    // The odd sizes leave rows outside whole vectors and blocks, and strips of unequal length.
    const Case cases[] = {
        {"shipped sizes, triangular bands", 513, 48, 96, true},
        {"shipped sizes, dense band matrices", 513, 48, 96, false},
        {"K 32, H 64, triangular bands", 513, 32, 64, true},
        {"odd sizes, dense band matrices", 300, 37, 50, false},
        {"odd sizes, triangular bands", 300, 37, 50, true},
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        auto blob = ModelBlobWriter::zeros (testCase.bins, testCase.bands, testCase.hidden);
        blob.randomiseNetwork (13, 0.2f);

        if (testCase.triangularBands)
            blob.useTriangularBands();
        else
            blob.randomiseBandMatrices (14);

        auto model = loadedModel (blob);
        // Forcing the level on a machine that supports it must succeed; otherwise the comparison
        // would test another kernel.
        ASSERT_TRUE (model.useKernelLevel (GetParam()));
        ReferenceModel reference (blob);

        std::mt19937 generator (15);
        std::vector<float> mask ((std::size_t)testCase.bins);

        for (int frame = 0; frame < 8; ++frame)
        {
            // Frame 5 is 1000 times louder, 60 dB above the rest, and frame 3 is silent. Both lie
            // inside the alternating channel sequence.
            auto magnitudes = randomMagnitudes (generator, testCase.bins, frame == 5 ? 1000.0f : 1.0f);

            if (frame == 3)
                std::fill (magnitudes.begin(), magnitudes.end(), 0.0f);

            const int channel = frame % 2;
            const auto expected = reference.computeMask (channel, magnitudes);
            model.computeMask (channel, magnitudes.data(), mask.data(), testCase.bins);

            ASSERT_TRUE (sameBits (expected, mask.data())) << "frame " << frame;
            // Features and both hidden states are compared as well as the mask, so a mismatch
            // points to the stage where it arose.
            ASSERT_TRUE (sameBits (reference.channels[channel].features, model.channels[channel].features.data()));
            ASSERT_TRUE (sameBits (reference.channels[channel].hidden1, model.channels[channel].hidden1.data()));
            ASSERT_TRUE (sameBits (reference.channels[channel].hidden2, model.channels[channel].hidden2.data()));
        }
    }
}

// Names each instance after its kernel level. "unknown" covers any value outside the three listed.
INSTANTIATE_TEST_SUITE_P (BleedModel, BleedModelKernelLevels,
                          ::testing::Values (KernelLevel::sse2, KernelLevel::avx2, KernelLevel::avx512),
                          [] (const auto& paramInfo)
                          {
                              switch (paramInfo.param)
                              {
                              case KernelLevel::sse2:
                                  return "sse2";
                              case KernelLevel::avx2:
                                  return "avx2";
                              case KernelLevel::avx512:
                                  return "avx512";
                              }
                              return "unknown";
                          });
