// The shipped snare-top model, run on frames of a real mixture, against the masks
// the training framework computed for the same frames from a reset.
#include "BleedModel.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

TEST (ModelParity, ShippedModelMatchesTheTrainingFramework)
{
    juce::MemoryBlock blob, fixture;
    ASSERT_TRUE (juce::File (QUELFA_SOURCE_DIR "/resources/models/quelfa_snaretop.bin").loadFileAsData (blob));
    ASSERT_TRUE (juce::File (QUELFA_SOURCE_DIR "/tests/fixtures/parity_snaretop.bin").loadFileAsData (fixture));

    BleedModel model;
    ASSERT_TRUE (model.loadFromMemory (blob.getData(), blob.getSize()));

    // The fixture begins with two 32-bit counts, frames then bins, followed by frames x bins input
    // magnitudes and then the same number of expected mask values.
    const auto* header = static_cast<const std::int32_t*> (fixture.getData());
    const auto frames = header[0], bins = header[1];
    ASSERT_EQ (bins, 513);
    // The header is 8 bytes, followed by two float tables of 4 bytes per value; 10 frames of 513
    // bins would give 8 + 2 x 4 x 5130 = 41048 bytes.
    ASSERT_EQ (fixture.getSize(), 8u + 2u * 4u * (size_t) frames * (size_t) bins);

    const auto* magnitudes = reinterpret_cast<const float*> (header + 2);
    const auto* expected = magnitudes + (size_t) frames * (size_t) bins;
    std::vector<float> mask ((size_t) bins);
    auto worst = 0.0f;

    for (int frame = 0; frame < frames; ++frame)
    {
        // Frames go to the model in order, so any state it carries between frames builds up as it
        // did in the fixture's run from a reset.
        model.computeMask (0, magnitudes + (size_t) frame * (size_t) bins, mask.data(), bins);

        for (int k = 0; k < bins; ++k)
            worst = std::max (worst, std::abs (mask[(size_t) k] - expected[(size_t) frame * (size_t) bins + (size_t) k]));
    }

    // The largest absolute difference over every frame and bin must stay within 1e-4.
    EXPECT_LE (worst, 1.0e-4f);
}
