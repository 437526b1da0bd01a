// loadPreset on a file with any contents: presets are files that users share.
#include "FuzzSupport.h"

#include <cstdio>

namespace
{
struct PresetFixture : fuzzing::ProcessingFixture
{
    juce::File file = processor.getPresetFolder().getChildFile ("fuzzed.quelfa");
};

PresetFixture& fixture()
{
    static PresetFixture instance;
    return instance;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzing::startJuceForTheWholeRun();
    fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& f = fixture();
    // Plain stdio: JUCE's streams sync the file to disk, which costs more than the rest.
    auto* out = std::fopen (f.file.getFullPathName().toRawUTF8(), "wb");
    fuzzing::require (out != nullptr && std::fwrite (data, 1, size, out) == size && std::fclose (out) == 0,
                      "preset file written");

    f.processor.loadPreset ("fuzzed");
    fuzzing::requireSaneSettings (f.processor);
    f.requireFiniteBlock();
    f.resetToFresh();
    return 0;
}
