/*
 * Tests how a set of bleed models is filled. For each drum, loadBleedModels asks an
 * embedded-resource lookup for each candidate name, otherwise reads files from a list of search
 * folders, and skips broken candidates. FakeResources serves a resource table from memory and logs
 * every name it is asked for. TempFolders makes five throwaway folders under one temporary root.
 * markedBlob builds a valid blob whose meanSmoothing shows which candidate was loaded, and
 * loadedMarker reads it back. The last two tests check the real search folders and the candidate
 * names for each drum.
 */
#include "ModelBlobWriter.h"
#include "ModelLoading.h"
#include "PlatformFolders.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
/** A valid blob that identifies itself through its smoothing factor. */
std::vector<unsigned char> markedBlob (float marker)
{
    // Starts from the writer's zeros() blob and changes only meanSmoothing, so each blob stays
    // valid and still tells which candidate it came from.
    auto blob = ModelBlobWriter::zeros();
    blob.meanSmoothing = marker;
    return blob.toBytes();
}

/** An embedded-resource table held in memory. */
struct FakeResources
{
    std::map<std::string, std::vector<unsigned char>> entries;
    juce::StringArray lookups;

    // The returned lookup captures this, so the FakeResources must outlive every use of it, and an
    // entry must not change while a pointer returned for it is in use.
    ModelResourceLookup lookup()
    {
        return [this] (const char* name, int& size) -> const char*
        {
            // Every name asked is logged in order, found or not, so tests can check which lookups
            // happened.
            lookups.add (name);
            const auto found = entries.find (name);
            // A missing name gives size 0 and a null pointer.
            size = found == entries.end() ? 0 : (int) found->second.size();
            return found == entries.end() ? nullptr : reinterpret_cast<const char*> (found->second.data());
        };
    }
};

// Five folder paths under one temporary root, in the order of the real search folders; none exists
// on disk until write creates it.
struct TempFolders
{
    TempFolders()
    {
        for (int i = 0; i < 5; ++i)
            folders.add (root.getChildFile ("folder" + juce::String (i + 1)));
    }

    // Deletes the whole root tree, so no file written by a test outlives it.
    ~TempFolders() { root.deleteRecursively(); }

    // folder is a 0-based index into folders; the folder and its parents are created on the first
    // write into it.
    void write (int folder, const juce::String& name, const std::vector<unsigned char>& bytes)
    {
        const auto file = folders[folder].getChildFile (name);
        file.getParentDirectory().createDirectory();
        file.replaceWithData (bytes.data(), bytes.size());
    }

    // createTempFile gives a fresh, unused path, which serves here as the root directory.
    const juce::File root = juce::File::createTempFile ("models");
    juce::Array<juce::File> folders;
};

// An unloaded model reads -1, which no marker used here takes, so a miss cannot pass for a loaded
// blob.
float loadedMarker (const BleedModel& model) { return model.loaded ? model.meanSmoothing : -1.0f; }
} // namespace

TEST (ModelLoading, EmbeddedResourcesWinAndNoFileIsNeeded)
{
    FakeResources resources;
    resources.entries["quelfa_kick_bin"] = markedBlob (0.10f);
    resources.entries["quelfa_snaretop_bin"] = markedBlob (0.11f);
    resources.entries["quelfa_snarebottom_bin"] = markedBlob (0.12f);
    resources.entries["quelfa_toms_bin"] = markedBlob (0.13f);

    TempFolders files;
    // A file under the kick's name in the first folder, which must lose to the embedded kick
    // resource.
    files.write (0, "quelfa_kick.bin", markedBlob (0.9f));

    BleedModel models[numSources];
    loadBleedModels (models, resources.lookup(), files.folders);

    EXPECT_EQ (loadedMarker (models[0]), 0.10f);
    EXPECT_EQ (loadedMarker (models[1]), 0.11f);
    EXPECT_EQ (loadedMarker (models[2]), 0.12f);
    EXPECT_EQ (loadedMarker (models[3]), 0.13f);
    // The log holds exactly these four names, one per drum, so each drum stops at its first
    // candidate once a resource matches.
    EXPECT_EQ (resources.lookups, juce::StringArray ({ "quelfa_kick_bin", "quelfa_snaretop_bin", "quelfa_snarebottom_bin", "quelfa_toms_bin" }));
}

TEST (ModelLoading, AMissingResourceIsSearchedFolderByFolderThenNameByName)
{
    FakeResources resources;
    resources.entries["quelfa_kick_bin"] = markedBlob (0.10f);
    resources.entries["quelfa_snarebottom_bin"] = markedBlob (0.12f);
    resources.entries["quelfa_toms_bin"] = markedBlob (0.13f);

    TempFolders files;
    files.write (1, "quelfa_snaretop.bin", markedBlob (0.2f));
    // The snare top has no resource: its first name sits in the second folder, its third name in
    // the first.
    files.write (0, "quelfa_model.bin", markedBlob (0.3f)); // folder 1 is searched before folder 2

    BleedModel models[numSources];
    loadBleedModels (models, resources.lookup(), files.folders);

    // The third name in the first folder beats the first name in the second folder, so folders
    // form the outer loop and names the inner one.
    EXPECT_EQ (loadedMarker (models[1]), 0.3f);
    EXPECT_EQ (loadedMarker (models[0]), 0.10f);
    EXPECT_EQ (loadedMarker (models[2]), 0.12f);
    EXPECT_EQ (loadedMarker (models[3]), 0.13f);
    // The resource lookup is asked for the snare top's other candidate names too, not only its
    // first.
    EXPECT_TRUE (resources.lookups.contains ("quelfa_snare_bin"));
    EXPECT_TRUE (resources.lookups.contains ("quelfa_model_bin"));
}

TEST (ModelLoading, BrokenCandidatesAreSkippedAndTheNextOneIsTried)
{
    FakeResources resources;
    auto truncated = markedBlob (0.4f);
    // One byte short of a valid blob, which the loader must refuse.
    truncated.pop_back();
    resources.entries["quelfa_toms_bin"] = truncated;

    TempFolders files;
    files.write (0, "quelfa_kick.bin", truncated);             // one byte short
    // A directory under the snare top's first name, which must be skipped in favour of the next
    // name in the same folder.
    files.folders[0].getChildFile ("quelfa_snaretop.bin").createDirectory(); // a folder, not a file
    files.write (0, "quelfa_snare.bin", markedBlob (0.5f));

    auto longer = markedBlob (0.6f);
    longer.insert (longer.end(), 100, 0xab); // extra bytes after the last array
    // The kick's short file in the first folder is refused and this longer one in the third folder
    // loads, so trailing bytes are accepted.
    files.write (2, "quelfa_kick.bin", longer);
    files.write (4, "quelfa_snarebot.bin", markedBlob (0.7f));

    BleedModel models[numSources];
    loadBleedModels (models, resources.lookup(), files.folders);

    EXPECT_EQ (loadedMarker (models[0]), 0.6f);
    EXPECT_EQ (loadedMarker (models[1]), 0.5f);
    EXPECT_EQ (loadedMarker (models[2]), 0.7f);
    // The toms' only candidate, the truncated resource, is refused and no file exists, so the toms
    // model stays unloaded.
    EXPECT_FALSE (models[3].loaded);
}

TEST (ModelLoading, NothingFoundLeavesEveryModelUnloaded)
{
    FakeResources resources;
    TempFolders files;

    BleedModel models[numSources];
    loadBleedModels (models, resources.lookup(), files.folders);

    for (const auto& model : models)
        EXPECT_FALSE (model.loaded);
}

TEST (ModelLoading, SearchFoldersLieUnderTheUserAndSharedDataFolders)
{
    const auto folders = modelSearchFolders();
   #if JUCE_WINDOWS
    // This test process's own folders; SystemFolders checks the shell's under wine.
    const auto userData = PlatformFolders::roamingAppData();
    const auto shared = PlatformFolders::commonAppData();
    const auto documents = PlatformFolders::documents();
    const auto privateRoot = juce::File::getSpecialLocation (juce::File::tempDirectory);
   #else
    const auto userData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    const auto shared = juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory);
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    const auto privateRoot = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
   #endif

    // The user data folder comes before the shared one, each with its Application Support path
    // first, and the documents folder comes last.
    ASSERT_EQ (folders.size(), 5);
    EXPECT_EQ (folders[0], userData.getChildFile ("Application Support/Quelfa"));
    EXPECT_EQ (folders[1], userData.getChildFile ("Quelfa"));
    EXPECT_EQ (folders[2], shared.getChildFile ("Application Support/Quelfa"));
    EXPECT_EQ (folders[3], shared.getChildFile ("Quelfa"));
    EXPECT_EQ (folders[4], documents.getChildFile ("Quelfa"));

    // The test run's private folders, never a real user's.
    EXPECT_TRUE (userData.isAChildOf (privateRoot));
}

// Candidate names in the order they are tried; only the two snare drums have more than one.
TEST (ModelLoading, CandidateNamesPerDrum)
{
    EXPECT_EQ (modelCandidateNames (0), juce::StringArray ({ "quelfa_kick.bin" }));
    EXPECT_EQ (modelCandidateNames (1), juce::StringArray ({ "quelfa_snaretop.bin", "quelfa_snare.bin", "quelfa_model.bin" }));
    EXPECT_EQ (modelCandidateNames (2), juce::StringArray ({ "quelfa_snarebottom.bin", "quelfa_snarebot.bin" }));
    EXPECT_EQ (modelCandidateNames (3), juce::StringArray ({ "quelfa_toms.bin" }));
}
