#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** The host operations quelfa-render performs on the Quelfa module, all through
    JUCE's VST3 hosting, the surface a DAW has. Failures come back as one-line
    reasons. Call on the message thread. */
namespace quelfa::render
{
/** The file that JUCE's hosting loads for a module path: on Windows a bundle's
    inner DLL, anything else as it is. */
juce::File moduleBinary (const juce::File& module);

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& module, double sampleRate,
                                                       int blockSize, juce::String& error);

/** Main input and output with mainChannels (1 or 2); the sidechain input with
    sidechainChannels (0 disables it). */
juce::Result setChannelLayout (juce::AudioProcessor& plugin, int mainChannels, int sidechainChannels);

/** Selects the drum type (source index 0..3) by editing the plug-in's saved state,
    as restoring a project would, and checks that the plug-in took it. */
juce::Result selectDrum (juce::AudioPluginInstance& plugin, int source);

/** The drum type in the plug-in's saved state, or -1 when it cannot be read. */
int selectedDrum (juce::AudioPluginInstance& plugin);

/** The hosted parameter that the plug-in declares under id, or nullptr. */
juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& plugin, const juce::String& id);

/** Sets a parameter from a value in its own units (a number; 0 or 1 for a switch).
    Unknown IDs, values that are not numbers and values outside the parameter's
    range fail. */
juce::Result setParameter (juce::AudioProcessor& plugin, const juce::String& id, const juce::String& valueText);
} // namespace quelfa::render
