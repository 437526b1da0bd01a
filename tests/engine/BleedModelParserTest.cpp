/*
 * Checks how BleedModel::loadFromMemory treats blobs built with ModelBlobWriter: which lengths,
 * versions and header dimensions it accepts, and that each weight array lands in its own field. It
 * also checks that a successful load resets per-channel state and scratch buffers to the new
 * sizes, and that a failed load leaves an already loaded model as it was. The header words these
 * tests overwrite sit at byte offsets 0 (version) and 16, 20 and 24 (bins, bands and hidden size).
 * The last test drives readFloats directly through a BlobCursor.
 */
#include "BleedModel.h"
#include "ModelBlobWriter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace
{
// The byte length toBytes gives for shippedLikeBlob at its default dimensions, which the later
// tests load as 513 bins, 48 bands and a hidden size of 96.
constexpr std::size_t shippedBlobSize = 681440;

// Default-size zero blob with triangular band weights and a network randomised from the given
// seed, so loads and masks see non-zero weights.
ModelBlobWriter shippedLikeBlob (std::uint32_t seed = 1)
{
    auto blob = ModelBlobWriter::zeros();
    blob.useTriangularBands();
    blob.randomiseNetwork (seed, 0.2f);
    return blob;
}

std::vector<float> testMagnitudes (int numBins, float scale)
{
    std::vector<float> magnitudes ((std::size_t)numBins);

    // (bin * 37) % 101 lies in 0..100, so every value falls in scale / 101 .. scale and is never
    // zero; bin 3 gives 111 % 101 = 10, so scale * 11 / 101.
    for (int bin = 0; bin < numBins; ++bin)
        magnitudes[(std::size_t)bin] = scale * (1.0f + (float)((bin * 37) % 101)) / 101.0f;

    return magnitudes;
}

void writeInt32 (std::vector<unsigned char>& bytes, std::size_t offset, std::int32_t value)
{
    // Writes in host byte order with no bounds check, so offset + 4 must not pass bytes.size().
    std::memcpy (bytes.data() + offset, &value, sizeof (value));
}
} // namespace

TEST (BleedModelParser, AcceptsCompleteBlobsAndRejectsBrokenOnes)
{
    const auto shipped = shippedLikeBlob().toBytes();
    // Pins the length, so the truncation cases below cut into the shipped layout itself.
    ASSERT_EQ (shipped.size(), shippedBlobSize);

    auto versionTwo = shipped;
    writeInt32 (versionTwo, 0, 2);

    auto longer = shipped;
    // Bytes of 0xab past a complete blob must not stop it from loading.
    longer.resize (shipped.size() + 100, 0xab);

    auto smaller = ModelBlobWriter::zeros (513, 32, 64);
    smaller.randomiseNetwork (2, 0.2f);

    struct Case
    {
        std::string name;
        std::vector<unsigned char> bytes;
        bool loads;
    };

    std::vector<Case> cases{
        {"shipped dimensions, 681,440 bytes", shipped, true},
        {"one byte short", {shipped.begin(), shipped.end() - 1}, false},
        {"27 bytes", {shipped.begin(), shipped.begin() + 27}, false},
        {"version 2", versionTwo, false},
        {"extra trailing bytes", longer, true},
        {"K 32, H 64", smaller.toBytes(), true},
        {"B 512", ModelBlobWriter::zeros (512).toBytes(), true},
        {"empty", {}, false},
    };

    // Lengths 28 to 31 cover all the header words written at offsets 0 to 24, yet they must still
    // fail because the arrays after them are absent.
    for (std::size_t size = 28; size < 32; ++size)
        cases.push_back ({std::to_string (size) + " bytes of version 1", {shipped.begin(), shipped.begin() + (std::ptrdiff_t)size}, false});

    for (const auto& testCase : cases)
    {
        // A fresh model per case, so loaded reflects only this one load.
        BleedModel model;
        EXPECT_EQ (model.loadFromMemory (testCase.bytes.data(), testCase.bytes.size()), testCase.loads) << testCase.name;
        EXPECT_EQ (model.loaded, testCase.loads) << testCase.name;
    }
}

TEST (BleedModelParser, RejectsHostileDimensionsWithoutAllocatingForThem)
{
    struct Dimensions
    {
        std::int32_t bins, bands, hidden;
    };

    const Dimensions hostile[] = {
        {513, 48, 1 << 30},
        {513, 48, INT_MAX},
        {513, -5, 96},
        {513, 48, -1},
        {-5, 0, 96},
        {-2, -2, -2},
        {INT_MAX, INT_MAX, 96},
        {513, INT_MAX, INT_MAX},
    };

    const auto shipped = shippedLikeBlob().toBytes();

    for (const auto& dimensions : hostile)
    {
        // Only the three dimension words change and the length stays that of a valid blob, so the
        // rejection must come from the dimensions themselves, including pairs such as 48 x INT_MAX
        // whose product passes INT_MAX.
        auto bytes = shipped;
        writeInt32 (bytes, 16, dimensions.bins);
        writeInt32 (bytes, 20, dimensions.bands);
        writeInt32 (bytes, 24, dimensions.hidden);

        BleedModel model;
        EXPECT_FALSE (model.loadFromMemory (bytes.data(), bytes.size()))
            << dimensions.bins << " x " << dimensions.bands << " x " << dimensions.hidden;
        EXPECT_FALSE (model.loaded);
    }
}

TEST (BleedModelParser, FillsEveryFieldFromItsPlaceInTheBlob)
{
    auto blob = ModelBlobWriter::zeros (513, 32, 64);
    blob.sampleRate = 44100;
    blob.fftSize = 2048;
    blob.hopSize = 512;
    blob.meanSmoothing = 0.9f;

    auto arrays = blob.arrays();

    // Each array is filled with its 1-based position, so a field read from the wrong place shows
    // up as the wrong constant.
    for (std::size_t index = 0; index < arrays.size(); ++index)
        std::fill (arrays[index]->begin(), arrays[index]->end(), (float)index + 1.0f);

    const auto bytes = blob.toBytes();
    BleedModel model;
    ASSERT_TRUE (model.loadFromMemory (bytes.data(), bytes.size()));

    // Listed in the same order as arrays(), so fields[i] is checked against arrays[i].
    const std::vector<float>* fields[] = {
        &model.bandWeights, &model.synthesisWeights, &model.inputWeights, &model.inputBias,
        &model.gru1.weightIh, &model.gru1.weightHh, &model.gru1.biasIh, &model.gru1.biasHh,
        &model.gru2.weightIh, &model.gru2.weightHh, &model.gru2.biasIh, &model.gru2.biasHh,
        &model.outputWeights, &model.outputBias};

    for (std::size_t index = 0; index < arrays.size(); ++index)
        EXPECT_EQ (*fields[index], *arrays[index]) << "array " << index + 1;

    EXPECT_EQ (model.sampleRate, 44100);
    EXPECT_EQ (model.fftSize, 2048);
    EXPECT_EQ (model.hopSize, 512);
    EXPECT_EQ (model.numBins, 513);
    EXPECT_EQ (model.numBands, 32);
    EXPECT_EQ (model.hiddenSize, 64);
    EXPECT_EQ (model.meanSmoothing, 0.9f);
}

TEST (BleedModelParser, ParseStartsBothChannelsFromZeroStateOfTheHeaderSizes)
{
    BleedModel model;
    const auto first = shippedLikeBlob().toBytes();
    ASSERT_TRUE (model.loadFromMemory (first.data(), first.size()));

    std::vector<float> mask (513);
    const auto magnitudes = testMagnitudes (513, 3.0f);
    // Runs both channels once, so their state is no longer at zero before the reload.
    model.computeMask (0, magnitudes.data(), mask.data(), 513);
    model.computeMask (1, magnitudes.data(), mask.data(), 513);

    auto smaller = ModelBlobWriter::zeros (513, 32, 64);
    smaller.randomiseNetwork (3, 0.2f);
    const auto second = smaller.toBytes();
    ASSERT_TRUE (model.loadFromMemory (second.data(), second.size()));

    // Each channel must be back at zero and sized to the new header: 64 for the hidden vectors, 32
    // for the band vectors.
    for (const auto& state : model.channels)
    {
        EXPECT_EQ (state.hidden1, std::vector<float> (64, 0.0f));
        EXPECT_EQ (state.hidden2, std::vector<float> (64, 0.0f));
        EXPECT_EQ (state.bandEnergies, std::vector<float> (32, 0.0f));
        EXPECT_EQ (state.features, std::vector<float> (32, 0.0f));
        EXPECT_EQ (state.runningMean, 0.0f);
        EXPECT_FALSE (state.initialised);
    }

    EXPECT_EQ (model.dense.size(), 64u);
    EXPECT_EQ (model.nextHidden.size(), 64u);
    // Gate scratch holds three gates per hidden unit: 3 x 64 = 192.
    EXPECT_EQ (model.inputGates.size(), 192u);
    EXPECT_EQ (model.hiddenGates.size(), 192u);
    EXPECT_EQ (model.bandGains.size(), 32u);
}

TEST (BleedModelParser, RejectedBlobLeavesALoadedModelUnchanged)
{
    const auto good = shippedLikeBlob().toBytes();
    BleedModel model, untouched;
    ASSERT_TRUE (model.loadFromMemory (good.data(), good.size()));
    ASSERT_TRUE (untouched.loadFromMemory (good.data(), good.size()));

    // Other dimensions, cut short: a parse in place would have changed K and H before failing.
    auto other = ModelBlobWriter::zeros (513, 32, 64).toBytes();
    other.pop_back();
    EXPECT_FALSE (model.loadFromMemory (other.data(), other.size()));

    EXPECT_TRUE (model.loaded);
    // Still the shipped 48 bands and hidden size 96, not the 32 and 64 of the rejected blob.
    EXPECT_EQ (model.numBands, 48);
    EXPECT_EQ (model.hiddenSize, 96);

    std::vector<float> mask (513), expected (513);

    // Three frames in step with a model that never saw the bad blob; equal masks show that neither
    // the weights nor the recurrent state were touched.
    for (int frame = 0; frame < 3; ++frame)
    {
        const auto magnitudes = testMagnitudes (513, 1.0f + (float)frame);
        model.computeMask (0, magnitudes.data(), mask.data(), 513);
        untouched.computeMask (0, magnitudes.data(), expected.data(), 513);
        EXPECT_EQ (mask, expected);
    }
}

TEST (BleedModelParser, ReadFloatsTakesAnArrayEndingAtTheLastByteButNothingPastIt)
{
    const float stored[] = {0.0f, 1.5f, -2.25f, 3.0f};
    const auto* bytes = reinterpret_cast<const unsigned char*> (stored);

    struct Case
    {
        std::int64_t count;
        bool fits;
    };

    // Three floats from offset 4 end exactly at byte 16, while four would run 4 bytes past it;
    // INT64_MAX / 4 + 1 is 2^61 floats, whose byte count 2^63 overflows a signed 64-bit value.
    const Case cases[] = {{3, true}, {0, true}, {4, false}, {-1, false}, {INT64_MAX, false}, {INT64_MAX / 4 + 1, false}};

    for (const auto& testCase : cases)
    {
        // The cursor starts one float in, so the readable span is stored[1] to stored[3].
        BlobCursor cursor{bytes, sizeof (stored), sizeof (float)};
        // The sentinel 9 shows whether a failed read touched the destination.
        std::vector<float> destination{9.0f};
        EXPECT_EQ (readFloats (cursor, destination, testCase.count), testCase.fits) << testCase.count;

        // On success the destination holds exactly count floats (none for count 0) and the offset
        // has moved past them; on failure both are as before.
        if (testCase.fits)
        {
            EXPECT_EQ (destination, std::vector<float> (stored + 1, stored + 1 + testCase.count));
            EXPECT_EQ (cursor.offset, sizeof (float) * (std::size_t) (1 + testCase.count));
        }
        else
        {
            EXPECT_EQ (destination, std::vector<float>{9.0f});
            EXPECT_EQ (cursor.offset, sizeof (float));
        }
    }
}
