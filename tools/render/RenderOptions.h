#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace quelfa::render
{
/** What one run of quelfa-render was asked to do. */
struct RenderOptions
{
    juce::File input, output;
    juce::File sidechain; // none when it is juce::File()
    juce::File plugin;
    int drum = 1; // snare top
    std::vector<std::pair<juce::String, juce::String>> settings; // parameter ID, value text
    int blockSize = 512;
    int bitsPerSample = 32;
    bool showHelp = false;
};

constexpr int maximumBlockSize = 4096;

/** Command-line drum names in source-index order: kick, snare top, snare bottom, toms. */
const juce::StringArray& drumNames();

/** Fills options from the arguments after the program name; relative paths are
    taken from the working directory. Fails with a one-line reason. */
juce::Result parseRenderOptions (const juce::StringArray& arguments, RenderOptions& options);

juce::String usageText();

/** The module this build produced. */
juce::File builtPluginFile();
} // namespace quelfa::render
