// Model files are looked for in user folders, so a blob may be crafted.
#include "BleedModel.h"
#include "ModelBlobWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

TEST (BleedModelHostileBlob, RefusesDimensionsItsBytesDoNotBackAndWeightsThatAreNotFinite)
{
    struct Case
    {
        const char* name;
        ModelBlobWriter blob;
        bool loads;
    };

    // With no bands the band and synthesis arrays are empty whatever the bin
    // count, so a tiny blob could ask for gigabytes of working memory.
    auto hugeBins = ModelBlobWriter::zeros (1, 0, 2);
    hugeBins.numBins = 1 << 20; // the fuzzer found 2^30, gigabytes
    auto hugeBands = ModelBlobWriter::zeros (0, 1, 0);
    hugeBands.numBands = 100000;

    auto nanWeight = ModelBlobWriter::zeros (16, 4, 4);
    nanWeight.gru2.weightHh[7] = std::numeric_limits<float>::quiet_NaN();
    auto infiniteBias = ModelBlobWriter::zeros (16, 4, 4);
    infiniteBias.outputBias[3] = -std::numeric_limits<float>::infinity();
    auto nanSmoothing = ModelBlobWriter::zeros (16, 4, 4);
    nanSmoothing.meanSmoothing = std::numeric_limits<float>::quiet_NaN();
    auto hugeButFinite = ModelBlobWriter::zeros (16, 4, 4);
    hugeButFinite.inputWeights.assign (hugeButFinite.inputWeights.size(), 3.0e38f);

    const Case cases[] = {
        { "2^20 bins, no bands", hugeBins, false },
        { "100000 bands, no bins or units", hugeBands, false },
        { "largest dimensions allowed", ModelBlobWriter::zeros (8192, 0, 0), true },
        { "NaN weight", nanWeight, false },
        { "infinite bias", infiniteBias, false },
        { "NaN mean smoothing", nanSmoothing, false },
        { "huge finite weights", hugeButFinite, true },
    };

    for (const auto& c : cases)
    {
        const auto bytes = c.blob.toBytes();
        BleedModel model;
        EXPECT_EQ (model.loadFromMemory (bytes.data(), bytes.size()), c.loads) << c.name;
        EXPECT_EQ (model.loaded, c.loads) << c.name;
    }
}

TEST (BleedModelHostileBlob, AModelWithEmptyDimensionsOrNegativeBandWeightsRunsAndWritesEveryBin)
{
    // Empty dimensions leave buffers without storage, negative band weights give
    // negative band energies; the sanitizer builds catch a null pointer reaching
    // the C library or an integer overflow in the fast logarithm (the fuzzer
    // found both).
    const struct
    {
        int bins, bands, hidden;
        float bandWeight;
    } cases[] = { { 16, 0, 3, 0.0f }, { 16, 4, 0, 0.0f }, { 16, 0, 0, 0.0f }, { 16, 4, 3, -1.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.bands << " bands, " << c.hidden << " units, band weight " << c.bandWeight);
        auto blob = ModelBlobWriter::zeros (c.bins, c.bands, c.hidden);
        blob.bandWeights.assign (blob.bandWeights.size(), c.bandWeight);
        const auto bytes = blob.toBytes();
        BleedModel model;
        ASSERT_TRUE (model.loadFromMemory (bytes.data(), bytes.size()));

        std::vector<float> magnitudes ((size_t) c.bins, 0.5f), mask ((size_t) c.bins, -1.0f);
        for (int frame = 0; frame < 3; ++frame)
            model.computeMask (0, magnitudes.data(), mask.data(), c.bins);

        for (auto value : mask)
            EXPECT_NE (value, -1.0f);
    }
}

TEST (BleedModelHostileBlob, AnyFiniteWeightsGiveAMaskOfGainsFromZeroToOne)
{
    // An untrained network gives 0.5 in every band; the synthesis weights carry
    // that out of range, up to an overflow.
    struct Case
    {
        float synthesisWeight, expected;
    };

    for (const auto& c : { Case { 3.0f, 1.0f }, Case { -2.0f, 0.0f }, Case { 3.4e38f, 1.0f }, Case { -3.4e38f, 0.0f } })
    {
        auto blob = ModelBlobWriter::zeros (16, 4, 4);
        blob.synthesisWeights.assign (blob.synthesisWeights.size(), c.synthesisWeight);
        const auto bytes = blob.toBytes();
        BleedModel model;
        ASSERT_TRUE (model.loadFromMemory (bytes.data(), bytes.size()));

        std::vector<float> magnitudes (16, 0.5f), mask (16, -1.0f);
        model.computeMask (0, magnitudes.data(), mask.data(), 16);

        for (auto value : mask)
            EXPECT_EQ (value, c.expected) << "synthesis weight " << c.synthesisWeight;
    }
}
