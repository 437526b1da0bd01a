#pragma once

#include "PluginHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** The built Quelfa.vst3, loaded through JUCE's VST3 hosting as a DAW would. */
struct HostedPlugin
{
    /** The file JUCE's hosting loads for the built bundle, found as quelfa-render finds it. */
    static juce::File moduleFile() { return quelfa::render::moduleBinary (juce::File (QUELFA_VST3_PATH)); }

    static std::unique_ptr<juce::PluginDescription> describe()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, moduleFile().getFullPathName());
        return types.isEmpty() ? nullptr : std::make_unique<juce::PluginDescription> (*types[0]);
    }

    static std::unique_ptr<juce::AudioPluginInstance> create (double sampleRate = 48000.0, int blockSize = 512)
    {
        const auto description = describe();
        if (description == nullptr)
            return nullptr;

        juce::AudioPluginFormatManager formats;
        formats.addFormat (new juce::VST3PluginFormat());
        juce::String error;
        return formats.createPluginInstance (*description, sampleRate, blockSize, error);
    }

    /** VST3 hosts see numeric parameter IDs, so a test finds a parameter by its name. */
    static juce::AudioProcessorParameter* parameterNamed (juce::AudioProcessor& plugin, const juce::String& name)
    {
        for (auto* p : plugin.getParameters())
            if (p->getName (64) == name)
                return p;
        return nullptr;
    }
};
