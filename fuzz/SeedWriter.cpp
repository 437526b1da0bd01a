// Writes the seed corpora of the fuzz targets from valid inputs made by our
// own code: model blobs, saved host states and saved presets.
//   quelfa-fuzz-seeds <folder>   fills <folder>/bleed-model, host-state and preset
#include "FuzzSupport.h"
#include "ModelBlobWriter.h"

#include <iostream>

namespace
{
void writeModelSeeds (const juce::File& folder)
{
    struct Shape
    {
        const char* name;
        int bins, bands, hidden;
        bool triangular;
    };

    // Small networks keep the fuzzer fast; 513 bins is the size that runs in the
    // plug-in, and "shipped" has the dimensions (and the 681,440 bytes) of the
    // models that ship.
    const Shape shapes[] = { { "tiny", 8, 2, 2, false },
                             { "narrow", 513, 4, 4, true },
                             { "wider", 513, 8, 8, true },
                             { "no-bands", 16, 0, 3, false },
                             { "shipped", 513, 48, 96, true } };
    std::uint32_t seed = 1;

    for (const auto& shape : shapes)
    {
        auto blob = ModelBlobWriter::zeros (shape.bins, shape.bands, shape.hidden);

        if (shape.triangular)
            blob.useTriangularBands();
        else
            blob.randomiseBandMatrices (seed);

        blob.randomiseNetwork (seed++, 0.5f);
        const auto bytes = blob.toBytes();
        fuzzing::require (folder.getChildFile (juce::String (shape.name) + ".bin").replaceWithData (bytes.data(), bytes.size()),
                          "model seed written");
    }
}

/** A few processors in different states: defaults, edited with a stored slot, slot B. */
void writeStateAndPresetSeeds (const juce::File& stateFolder, const juce::File& presetFolder)
{
    for (int variant = 0; variant < 3; ++variant)
    {
        ProcessorHarness harness;
        auto& processor = *harness.processor;

        if (variant > 0)
        {
            harness.set ("debleed", 80.0f);
            harness.set ("threshold", -30.0f);
            harness.set ("live", 1.0f);
            harness.set ("gatelow_kick", 70.0f);
            harness.set ("outputgain", -12.0f);
            processor.currentSource = 0;
            processor.guiScale = 1.3f;
            processor.gateExpanded = true;
            processor.copySlot();
        }

        if (variant == 2)
            processor.selectSlot (1);

        const auto name = "variant " + juce::String (variant);
        fuzzing::require (processor.savePreset (name), "preset saved");
        const auto presetFile = processor.getPresetFolder().getChildFile (name + ".quelfa");
        fuzzing::require (presetFile.copyFileTo (presetFolder.getChildFile (name + ".quelfa")), "preset seed written");

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        fuzzing::require (stateFolder.getChildFile (name + ".bin").replaceWithData (state.getData(), state.getSize()),
                          "state seed written");
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: quelfa-fuzz-seeds <folder>\n";
        return 2;
    }

    fuzzing::usePrivateHome();
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File root (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const auto models = root.getChildFile ("bleed-model");
    const auto states = root.getChildFile ("host-state");
    const auto presets = root.getChildFile ("preset");

    for (const auto& folder : { models, states, presets })
        fuzzing::require (folder.createDirectory().wasOk(), "seed folder created");

    writeModelSeeds (models);
    writeStateAndPresetSeeds (states, presets);
    return 0;
}
