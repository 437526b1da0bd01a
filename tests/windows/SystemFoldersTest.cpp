// The Windows module's real system folders, under wine. Every other test process
// has folders of its own (JuceTestMain); these put the system's back, in the
// wine prefix that belongs to the test run (quelfa.sh makes it), and touch only
// what they create there.
#include "ModelBlobWriter.h"
#include "ModelLoading.h"
#include "PlatformFolders.h"
#include "ProcessorSnapshot.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Clears the per-process test root for each test and restores it afterwards, so PlatformFolders
// reports the system's own folders. Each test is skipped unless WINEPREFIX is set.
class SystemFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An empty File clears the test root, and the previous root is kept so TearDown can put it
        // back.
        testRoot = PlatformFolders::placeUnderRootForTests ({});

        if (winePrefix.isEmpty())
            GTEST_SKIP() << "only in a wine prefix of the test run's own";
    }

    void TearDown() override { PlatformFolders::placeUnderRootForTests (testRoot); }

    /** A folder of the prefix as the Linux side sees it. */
    juce::File fromLinux (const juce::String& pathInPrefix) const
    {
        // Wine maps the Linux root to drive Z:, so putting Z: before the prefix's Linux path
        // reaches the same files from the Windows side.
        return juce::File ("Z:" + winePrefix).getChildFile (pathInPrefix);
    }

    const juce::String winePrefix = juce::SystemStats::getEnvironmentVariable ("WINEPREFIX", {});
    // The expected profile paths are built from this name, so the first test asserts that it is
    // set.
    const juce::String user = juce::SystemStats::getEnvironmentVariable ("USERNAME", {});
    juce::File testRoot;
};

// Collects the normalised value of every parameter in processor order, for comparing the state
// before saving with the state after loading.
std::vector<float> valuesOf (QuelfaProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

std::vector<unsigned char> markedBlob (float marker)
{
    // An all-zero model whose meanSmoothing carries the marker, so a loaded model shows which
    // folder it came from.
    auto blob = ModelBlobWriter::zeros();
    blob.meanSmoothing = marker;
    return blob.toBytes();
}
} // namespace

TEST_F (SystemFolders, AreTheShellsRoamingCommonAndDocumentsFolders)
{
    ASSERT_TRUE (user.isNotEmpty());
    const auto profile = "C:\\users\\" + user;

    EXPECT_EQ (PlatformFolders::roamingAppData().getFullPathName(), profile + "\\AppData\\Roaming");
    EXPECT_EQ (PlatformFolders::commonAppData().getFullPathName(), "C:\\ProgramData");
    EXPECT_EQ (PlatformFolders::documents().getFullPathName(), profile + "\\Documents");

    juce::StringArray folders;
    for (const auto& folder : modelSearchFolders())
        folders.add (folder.getFullPathName());

    const juce::String expected[] = { profile + "\\AppData\\Roaming\\Application Support\\Quelfa",
                                      profile + "\\AppData\\Roaming\\Quelfa",
                                      "C:\\ProgramData\\Application Support\\Quelfa",
                                      "C:\\ProgramData\\Quelfa",
                                      profile + "\\Documents\\Quelfa" };
    // Checks the search order itself: both roaming folders first, then both common ones, then
    // documents.
    EXPECT_EQ (folders, juce::StringArray (expected, 5));

    // The run's own prefix, seen from the Linux side.
    EXPECT_TRUE (fromLinux ("drive_c/users/" + user + "/AppData/Roaming").isDirectory());

    EXPECT_TRUE (PlatformFolders::exists (PlatformFolders::roamingAppData()));
    EXPECT_FALSE (PlatformFolders::exists (PlatformFolders::roamingAppData().getChildFile ("no such folder")));
    EXPECT_FALSE (PlatformFolders::exists ({}));
}

TEST_F (SystemFolders, ModelFilesAreFoundInTheFoldersInTheirOrder)
{
    const auto folders = modelSearchFolders();
    ASSERT_EQ (folders.size(), 5);

    // Folder i holds a snare-top model marked i; each round removes the first one.
    juce::Array<juce::File> created;
    for (int i = 0; i < folders.size(); ++i)
    {
        // Climbs to the highest missing ancestor, so that only folders this test creates are
        // recorded for removal.
        auto top = folders[i];
        while (! top.getParentDirectory().isDirectory())
            top = top.getParentDirectory();

        if (! top.isDirectory())
            created.add (top);

        ASSERT_TRUE (folders[i].createDirectory()) << folders[i].getFullPathName();

        const auto bytes = markedBlob ((float) i);
        ASSERT_TRUE (folders[i].getChildFile ("quelfa_snare.bin").replaceWithData (bytes.data(), bytes.size()));
    }

    // Supplies no embedded model data, so only files on disk can load.
    const auto noResources = [] (const char*, int& size) -> const char* { size = 0; return nullptr; };

    for (int i = 0; i < folders.size(); ++i)
    {
        SCOPED_TRACE (folders[i].getFullPathName());
        BleedModel models[numSources];
        // Each round loads from scratch. With the files of the folders before i already deleted,
        // the snare model must come from folder i, which shows that earlier folders win.
        loadBleedModels (models, noResources, modelSearchFolders());

        ASSERT_TRUE (models[1].loaded);
        EXPECT_EQ (models[1].meanSmoothing, (float) i);
        // The first source has no file in any folder, so it stays unloaded.
        EXPECT_FALSE (models[0].loaded);

        folders[i].getChildFile ("quelfa_snare.bin").deleteFile();
    }

    // Removes the created folders in the reverse order of their creation.
    for (int i = created.size(); --i >= 0;)
        created[i].deleteRecursively();
}

TEST_F (SystemFolders, APresetLandsInTheRoamingFolderAndLoadsBack)
{
    QuelfaProcessor processor;
    // A random suffix keeps the preset from clashing with others left in the shared prefix.
    const auto name = "Wine check " + juce::String::toHexString (juce::Random::getSystemRandom().nextInt());

    setDistinctValues (processor);
    const auto saved = valuesOf (processor);
    ASSERT_TRUE (processor.savePreset (name));

    // The preset must appear at the expected Windows path when the prefix is looked at from the
    // Linux side.
    const auto seenFromLinux = fromLinux ("drive_c/users/" + user + "/AppData/Roaming/Kestrelune/Quelfa/Presets/" + name + ".quelfa");
    EXPECT_TRUE (seenFromLinux.existsAsFile()) << seenFromLinux.getFullPathName();
    EXPECT_EQ (processor.getPresetFolder().getFullPathName(),
               "C:\\users\\" + user + "\\AppData\\Roaming\\Kestrelune\\Quelfa\\Presets");
    EXPECT_TRUE (processor.getPresetNames().contains (name));

    // Resetting between the save and the load means matching values show that the load restored
    // them.
    processor.resetToDefaults();
    ASSERT_TRUE (processor.loadPreset (name));
    EXPECT_EQ (valuesOf (processor), saved);
    EXPECT_EQ (processor.currentPresetName, name);

    // Deletes the preset this test wrote.
    seenFromLinux.deleteFile();
}
