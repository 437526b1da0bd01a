#pragma once

#include "BleedModel.h"
#include "SourceProfile.h"

#include <juce_core/juce_core.h>

#include <functional>

/** Finds an embedded resource by name: its bytes and size, or nullptr. */
using ModelResourceLookup = std::function<const char* (const char* resourceName, int& sizeInBytes)>;

/** The model resources compiled into the module. */
const char* embeddedModelResource (const char* resourceName, int& sizeInBytes);

/** File names tried for a source, in order. */
juce::StringArray modelCandidateNames (int source);

/** The five folders searched for model files, in order. */
juce::Array<juce::File> modelSearchFolders();

/** Loads every model from its embedded resource, else from the first model
    file in the folders that parses. Models that find nothing stay unloaded. */
void loadBleedModels (BleedModel (&models)[numSources], const ModelResourceLookup& lookup,
                      const juce::Array<juce::File>& folders);
