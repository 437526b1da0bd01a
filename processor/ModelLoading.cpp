/*
 * Finds and loads one bleed model per source. Each source has an ordered list of candidate file
 * names; loadBleedModels tries each name first as an embedded resource, named as the file with its
 * dots turned to underscores, then as a file in each search folder. The model's loaded flag gates
 * every attempt, so the first candidate that parses wins and a model that finds nothing stays
 * unloaded.
 */
#include "ModelLoading.h"

#include "PlatformFolders.h"
#include "QuelfaModels.h"

const char* embeddedModelResource (const char* resourceName, int& sizeInBytes)
{
    return QuelfaModels::getNamedResource (resourceName, sizeInBytes);
}

juce::StringArray modelCandidateNames (int source)
{
    // The source goes through clampSource first; any value the switch does not list takes the toms
    // name.
    switch (clampSource (source))
    {
        case 0:  return { "quelfa_kick.bin" };
        case 1:  return { "quelfa_snaretop.bin", "quelfa_snare.bin", "quelfa_model.bin" };
        case 2:  return { "quelfa_snarebottom.bin", "quelfa_snarebot.bin" };
        default: return { "quelfa_toms.bin" };
    }
}

juce::Array<juce::File> modelSearchFolders()
{
    const auto roaming = PlatformFolders::roamingAppData();
    const auto common = PlatformFolders::commonAppData();
    const auto documents = PlatformFolders::documents();

    return { roaming.getChildFile ("Application Support").getChildFile ("Quelfa"),
             roaming.getChildFile ("Quelfa"),
             common.getChildFile ("Application Support").getChildFile ("Quelfa"),
             common.getChildFile ("Quelfa"),
             documents.getChildFile ("Quelfa") };
}

namespace
{
bool loadFromResource (BleedModel& model, const ModelResourceLookup& lookup, const juce::String& fileName)
{
    // For example "quelfa_kick.bin" is looked up as "quelfa_kick_bin".
    const auto resourceName = fileName.replaceCharacter ('.', '_');
    int size = 0;
    const auto* data = lookup (resourceName.toRawUTF8(), size);
    // Null or empty data never reaches loadFromMemory.
    return data != nullptr && size > 0 && model.loadFromMemory (data, (std::size_t) size);
}

bool loadFromFile (BleedModel& model, const juce::File& file)
{
    juce::MemoryBlock block;
    return file.loadFileAsData (block) && model.loadFromMemory (block.getData(), block.getSize());
}
} // namespace

void loadBleedModels (BleedModel (&models)[numSources], const ModelResourceLookup& lookup,
                      const juce::Array<juce::File>& folders)
{
    for (int source = 0; source < numSources; ++source)
    {
        auto& model = models[source];
        const auto names = modelCandidateNames (source);

        for (const auto& name : names)
            if (! model.loaded && loadFromResource (model, lookup, name))
                break;

        // Folders form the outer loop, so an earlier folder beats an earlier name: a file under
        // roaming data wins over one under documents whichever candidate name it has.
        for (const auto& folder : folders)
            for (const auto& name : names)
                if (! model.loaded)
                    loadFromFile (model, folder.getChildFile (name));
    }
}
