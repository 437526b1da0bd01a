/*
 * Tests presets and the processor's two parameter slots. It covers saving and loading preset files
 * in the user's preset folder, cleaning typed names, listing files, and refusing unsafe or broken
 * loads without side effects. It also covers switching, copying and resetting slots, and checks
 * that slot switches, loads and resets each form one undo transaction and move each parameter in
 * one host gesture. The Presets fixture gives each test an empty preset folder and deletes that
 * folder's parent afterwards. startAnEdit and transactionOfTheNextEdit bracket an operation to
 * show whether it opened an undo transaction of its own.
 */
#include "PlatformFolders.h"
#include "ProcessorSnapshot.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#if JUCE_WINDOWS
 #include <windows.h>
#endif

namespace
{
// Normalised values in the processor's parameter order; every comparison below relies on that
// order.
std::vector<float> valuesOf (QuelfaProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

// The default tolerance of 0 demands exact equality; a failed size check returns from this helper
// only.
void expectValues (QuelfaProcessor& processor, const std::vector<float>& expected, float tolerance = 0.0f)
{
    const auto values = valuesOf (processor);
    ASSERT_EQ (values.size(), expected.size());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR (values[i], expected[i], tolerance) << processor.getParameters()[(int) i]->getName (64);
}

std::vector<float> defaultValuesOf (QuelfaProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getDefaultValue());
    return values;
}

/** Makes one edit in its own transaction and returns the transaction that the
    edit landed in: an operation that opened a transaction of its own shows here. */
juce::String transactionOfTheNextEdit (QuelfaProcessor& processor)
{
    // Sets punch to 0.1 when it is above 0.5 and to 0.9 otherwise, so the edit always differs from
    // the current value and lands in whichever transaction is open.
    setNormalised (processor, "punch", processor.parameters.getParameter ("punch")->getValue() > 0.5f ? 0.1f : 0.9f);
    flushParameters (processor);
    return processor.undoManager.getUndoDescription();
}

// Pending changes are flushed before the edit transaction opens, so earlier edits stay out of it;
// the debleed change makes the transaction non-empty, and later checks expect the following edits
// to still land in it.
void startAnEdit (QuelfaProcessor& processor)
{
    flushParameters (processor);
    processor.undoManager.beginNewTransaction ("edit");
    setNormalised (processor, "debleed", 0.61f);
    flushParameters (processor);
}

/** A file in a folder by its plain name (getChildFile would read a leading '~' as a home folder). */
juce::File fileIn (const juce::File& folder, const juce::String& name)
{
    return juce::File (folder.getFullPathName() + juce::File::getSeparatorString() + name);
}

void writePresetFile (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText (text));
}

// Sets only debleed and punch, so loading it leaves every other parameter at its default; later
// tests look for the punch of 0.95.
const juce::String validPresetText = R"(<?xml version="1.0" encoding="UTF-8"?><SLOT debleed="0.05" punch="0.95"/>)";

/** Each test starts with an empty preset folder and leaves none behind. */
class Presets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder comes from the processor; it is wiped and recreated so no earlier run's
        // presets show.
        folder = processor.getPresetFolder();
        folder.deleteRecursively();
        folder.createDirectory();
    }

    // Removes the preset folder's parent too, and with it any file a test wrote beside the folder.
    void TearDown() override { folder.getParentDirectory().deleteRecursively(); }

    QuelfaProcessor processor;
    juce::File folder;
};
} // namespace

TEST_F (Presets, LiveInTheUserDataFolderWhichIsCreatedWhenMissing)
{
    // Deleted first, so the getPresetFolder call below has to create it again.
    folder.deleteRecursively();

   #if JUCE_WINDOWS
    // This test process's own roaming folder; SystemFolders checks the shell's under wine.
    const auto userData = PlatformFolders::roamingAppData();
   #else
    const auto userData = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
   #endif
    const auto expected = userData.getChildFile ("Kestrelune/Quelfa/Presets");
    EXPECT_EQ (processor.getPresetFolder(), expected);
    EXPECT_TRUE (expected.isDirectory());
    // The user data folder must lie under the temp directory, so the test never writes into a real
    // user's folders.
    EXPECT_TRUE (userData.isAChildOf (juce::File::getSpecialLocation (juce::File::tempDirectory))) << userData.getFullPathName();
}

TEST_F (Presets, TheFileIsWrittenByteForByteInTheSharedFormat)
{
    // Plain values, not normalised ones; the file written from them must equal the fixture byte
    // for byte.
    setValue (processor, "debleed", 75.0f);
    setValue (processor, "live", 1.0f);
    setValue (processor, "threshold", -40.0f);

    ASSERT_TRUE (processor.savePreset ("Known"));

    const auto fixture = juce::File (QUELFA_FIXTURES_DIR).getChildFile ("Known.quelfa");
    juce::MemoryBlock expected, written;
    ASSERT_TRUE (fixture.loadFileAsData (expected)) << fixture.getFullPathName();
    ASSERT_TRUE (folder.getChildFile ("Known.quelfa").loadFileAsData (written));
    EXPECT_EQ (written, expected) << written.toString();

    // A file copied from another machine loads back to the same values.
    const auto saved = valuesOf (processor);
    // Reset first, so the values after loading can only come from the copied file.
    processor.resetToDefaults();
    ASSERT_TRUE (fixture.copyFileTo (folder.getChildFile ("Copied.quelfa")));
    ASSERT_TRUE (processor.loadPreset ("Copied"));
    expectValues (processor, saved);
}

TEST_F (Presets, SavingCleansTheNameAndRefusesOneThatCleansToNothing)
{
    const struct
    {
        const char* typed;
        const char* saved; // nullptr: refused
    } cases[] = {
        { "Kick: tight/2", "Kick tight2" },
        { "  Snare top  ", "Snare top" },
        { "Kick :", "Kick" }, // trimmed after cleaning
        { "~Toms", "~Toms" },
        { "a.b", "a.b" },
        { "./..", "..." },
        { "   ", nullptr },
        { "\"#@,;:<>*^|?\\/", nullptr },
        { ".", nullptr }, // names of folders, which loading refuses
        { "..", nullptr },
        { " ..: ", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        // Each case starts without a preset folder, so a refused save can be shown to create
        // nothing at all.
        folder.deleteRecursively();
        // A sentinel name shows whether a refused save touched currentPresetName.
        processor.currentPresetName = "Before";

        EXPECT_EQ (processor.savePreset (c.typed), c.saved != nullptr);

        if (c.saved != nullptr)
        {
            EXPECT_EQ (processor.currentPresetName, c.saved);
            EXPECT_TRUE (fileIn (folder, juce::String (c.saved) + ".quelfa").existsAsFile());
            // The saved file must be the only listed preset, under exactly the cleaned name.
            EXPECT_EQ (processor.getPresetNames(), juce::StringArray (c.saved));
            EXPECT_TRUE (processor.loadPreset (c.saved)) << "a listed name that does not load";
        }
        else
        {
            EXPECT_EQ (processor.currentPresetName, "Before");
            EXPECT_TRUE (processor.getPresetNames().isEmpty());
            // The search is recursive and counts folders too, so a refused save must not even
            // create a subfolder.
            EXPECT_TRUE (folder.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
        }
    }
}

TEST_F (Presets, SavingUnderAnExistingNameReplacesThatPreset)
{
    setDistinctValues (processor);
    ASSERT_TRUE (processor.savePreset ("Kick"));
    setDistinctValues (processor, 0.4f);
    const auto second = valuesOf (processor);
    // Saving under the same name again must overwrite, leaving one listed preset that holds the
    // second values.
    ASSERT_TRUE (processor.savePreset ("Kick"));

    processor.resetToDefaults();
    ASSERT_TRUE (processor.loadPreset ("Kick"));
    expectValues (processor, second);
    EXPECT_EQ (processor.getPresetNames(), juce::StringArray ("Kick"));
}

TEST_F (Presets, AFailedWriteReturnsFalseAndKeepsTheName)
{
    // A file stands where the preset folder should be.
    folder.deleteRecursively();
    // create makes an empty file at the folder's path, so the preset folder cannot be used.
    ASSERT_TRUE (folder.create());
    EXPECT_FALSE (processor.savePreset ("Blocked"));
    EXPECT_EQ (processor.currentPresetName, "Default");
    // Restores an empty preset folder for the second case.
    ASSERT_TRUE (folder.deleteFile() && folder.createDirectory());

    // A folder that is not empty stands where the file would go. wine's
    // ReplaceFileW reports success here, where Windows' fails.
   #if JUCE_WINDOWS
    if (GetProcAddress (GetModuleHandleW (L"ntdll.dll"), "wine_get_version") != nullptr)
        return;
   #endif
    // create also makes missing parents, so Blocked.quelfa becomes a folder holding one file,
    // right where the preset file would be written.
    ASSERT_TRUE (folder.getChildFile ("Blocked.quelfa").getChildFile ("inside").create());
    EXPECT_FALSE (processor.savePreset ("Blocked"));
    EXPECT_EQ (processor.currentPresetName, "Default");
}

TEST_F (Presets, TheListHoldsOnlyPresetFilesInNaturalOrder)
{
    // Includes a file with another extension and one in a subfolder; neither may be listed.
    for (auto* name : { "Preset 10.quelfa", "preset 2.quelfa", "A.quelfa", "a.b.quelfa", "notes.txt", "sub/Inner.quelfa" })
        writePresetFile (folder.getChildFile (name), validPresetText);
    // A folder whose name ends in the preset extension is not listed either.
    ASSERT_TRUE (folder.getChildFile ("Folder.quelfa").createDirectory());

    // Natural, case-insensitive order puts preset 2 before Preset 10 and A before a.b; only the
    // last extension is dropped, so a.b keeps its dot.
    EXPECT_EQ (processor.getPresetNames().joinIntoString ("|"), "A|a.b|preset 2|Preset 10");
}

TEST_F (Presets, LoadingTakesTheAttributesThatNameParametersAndDefaultsTheRest)
{
    // Distinct values are set first, so any parameter the file does not name visibly returns to
    // its default.
    setDistinctValues (processor);
    writePresetFile (folder.getChildFile ("Odd.quelfa"),
                     R"(<?xml version="1.0" encoding="UTF-8"?><PRESET debleed="0.25" unknown="0.9" bypass="1"/>)");

    ASSERT_TRUE (processor.loadPreset ("Odd"));

    // Index 0 is debleed and index 9 is bypass in parameter order; the unknown attribute is
    // ignored, and the root tag, unlike the SLOT used elsewhere, still loads.
    auto expected = defaultValuesOf (processor);
    expected[0] = 0.25f;
    expected[9] = 1.0f;
    expectValues (processor, expected);
    // Also checks the plain value of outputgain, not only its normalised one.
    EXPECT_EQ (processor.parameters.getRawParameterValue ("outputgain")->load(), 0.0f);
    EXPECT_EQ (processor.currentPresetName, "Odd");
}

TEST_F (Presets, ALoadThatFailsChangesNothing)
{
    const auto parent = folder.getParentDirectory();
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    // Each unsafe name has a valid preset where it would lead if it were followed.
    writePresetFile (parent.getChildFile ("Evil.quelfa"), validPresetText);
    // Joining the name "." to the extension would reach this file, and ".." the next one.
    writePresetFile (folder.getChildFile ("..quelfa"), validPresetText);
    writePresetFile (folder.getChildFile ("...quelfa"), validPresetText);
    writePresetFile (folder.getChildFile ("sub/Kick.quelfa"), validPresetText);
    // On Windows the backslash makes this a subfolder path; elsewhere it is a single file name
    // that contains a backslash.
    writePresetFile (folder.getChildFile ("sub\\Kick.quelfa"), validPresetText);
    // Written into the home directory for the "~/Kick" name and deleted at the end, since teardown
    // does not reach it.
    writePresetFile (home.getChildFile ("Kick.quelfa"), validPresetText);
    writePresetFile (folder.getChildFile ("NotXml.quelfa"), "SLOT debleed=0.5");
    writePresetFile (folder.getChildFile ("Empty.quelfa"), {});

    const juce::String names[] = {
        "Missing", "NotXml", "Empty", "../Evil", "..", ".", "sub/Kick", "sub\\Kick",
        "~/Kick", parent.getChildFile ("Evil").getFullPathName(),
    };

    setDistinctValues (processor);
    // The snapshot is taken with slot 1 active and an edit under way, and all of that must survive
    // every refused load.
    processor.selectSlot (1);
    startAnEdit (processor);
    const auto before = snapshotOf (processor);

    for (const auto& name : names)
    {
        EXPECT_FALSE (processor.loadPreset (name)) << name;
        EXPECT_EQ (snapshotOf (processor), before) << name;
    }

    // The next edit still lands in the edit transaction, so no failed load opened a transaction.
    EXPECT_EQ (transactionOfTheNextEdit (processor), "edit");
    home.getChildFile ("Kick.quelfa").deleteFile();
}

TEST_F (Presets, EveryListedNameLoads)
{
    // Legal names that look like paths, hidden files or patterns; fileIn keeps "~Toms" from being
    // read as a home-folder path.
    for (auto* name : { "~Toms", "..Dots", ".Hidden", "a.b", "Kick tight2", "Sub [room] 100%" })
        writePresetFile (fileIn (folder, juce::String (name) + ".quelfa"), validPresetText);

    const auto names = processor.getPresetNames();
    ASSERT_EQ (names.size(), 6);

    for (const auto& name : names)
    {
        // Reset before each load, so a punch of 0.95 can only come from the file.
        processor.resetToDefaults();
        EXPECT_TRUE (processor.loadPreset (name)) << name;
        EXPECT_EQ (processor.currentPresetName, name);
        EXPECT_FLOAT_EQ (processor.parameters.getParameter ("punch")->getValue(), 0.95f) << name;
    }
}

TEST_F (Presets, SwitchingSlotsSwapsTheLiveAndTheStoredValues)
{
    setDistinctValues (processor);
    const auto a = valuesOf (processor);

    // The first switch to slot 1 keeps the live values a.
    processor.selectSlot (1);
    EXPECT_EQ (processor.activeSlot, 1);
    expectValues (processor, a);

    setDistinctValues (processor, 0.4f);
    const auto b = valuesOf (processor);

    // Edits made on slot 1 became b; switching back to slot 0 brings back a.
    processor.selectSlot (0);
    EXPECT_EQ (processor.activeSlot, 0);
    expectValues (processor, a);

    processor.selectSlot (1);
    expectValues (processor, b);
    processor.selectSlot (0);
    expectValues (processor, a);
    // Slot switches leave the preset name alone.
    EXPECT_EQ (processor.currentPresetName, "Default");
}

TEST_F (Presets, SelectingTheActiveSlotDoesNothingAndTheIndexIsClamped)
{
    // An index above the last slot clamps to 1; further down, -3 clamps to 0.
    processor.selectSlot (5);
    EXPECT_EQ (processor.activeSlot, 1);

    startAnEdit (processor);
    const auto before = snapshotOf (processor);
    // Selecting the slot that is already active changes no state and opens no transaction.
    processor.selectSlot (1);
    EXPECT_EQ (snapshotOf (processor), before);
    EXPECT_EQ (transactionOfTheNextEdit (processor), "edit");

    processor.selectSlot (-3);
    EXPECT_EQ (processor.activeSlot, 0);
}

TEST_F (Presets, CopyMakesTheOtherSlotACopyOfTheLiveOne)
{
    processor.selectSlot (1);
    processor.selectSlot (0);
    setDistinctValues (processor);
    startAnEdit (processor);
    const auto atCopy = valuesOf (processor);
    // Copies the live values into the other slot without changing the live values, the active slot
    // or the open transaction.
    processor.copySlot();
    expectValues (processor, atCopy);
    EXPECT_EQ (processor.activeSlot, 0);
    EXPECT_EQ (transactionOfTheNextEdit (processor), "edit");

    setDistinctValues (processor, 0.4f);
    const auto edited = valuesOf (processor);
    // Slot 1 holds the values from the time of the copy, not the later edits.
    processor.selectSlot (1);
    expectValues (processor, atCopy);
    processor.selectSlot (0);
    expectValues (processor, edited);
}

TEST_F (Presets, ResetRestoresTheDefaultsAndKeepsTheSlots)
{
    setDistinctValues (processor);
    processor.selectSlot (1);
    setDistinctValues (processor, 0.4f);
    processor.currentPresetName = "Kick";
    // Kept as XML to show that reset leaves the stored slot unchanged.
    const auto stored = processor.storedSlot.toXmlString();

    processor.resetToDefaults();

    expectValues (processor, defaultValuesOf (processor));
    EXPECT_EQ (processor.currentPresetName, "Default");
    EXPECT_EQ (processor.activeSlot, 1);
    EXPECT_EQ (processor.storedSlot.toXmlString(), stored);
}

TEST_F (Presets, OneUndoRevertsAWholeSlotSwitchPresetLoadOrReset)
{
    // The expected transaction names are "A" for switching to slot 0, the preset's name for a
    // load, and "Default" for a reset.
    const struct
    {
        const char* transaction;
        std::function<void (QuelfaProcessor&)> prepare, operation;
    } cases[] = {
        { "A",
          [] (QuelfaProcessor& p) { setDistinctValues (p); p.selectSlot (1); setDistinctValues (p, 0.4f); },
          [] (QuelfaProcessor& p) { p.selectSlot (0); } },
        { "Snare top",
          [] (QuelfaProcessor& p) { setDistinctValues (p); p.savePreset ("Snare top"); setDistinctValues (p, 0.4f); },
          [] (QuelfaProcessor& p) { p.loadPreset ("Snare top"); } },
        { "Default",
          [] (QuelfaProcessor& p) { setDistinctValues (p, 0.4f); },
          [] (QuelfaProcessor& p) { p.resetToDefaults(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.transaction);
        QuelfaProcessor p;
        c.prepare (p);
        flushParameters (p);
        // The preparation's changes are flushed before an edit transaction opens, so only the
        // operation can put a new transaction on top.
        p.undoManager.beginNewTransaction ("edit");
        const auto before = valuesOf (p);

        c.operation (p);
        flushParameters (p);
        // The operation must change something, or the undo check below would pass without proving
        // anything.
        EXPECT_NE (valuesOf (p), before);
        EXPECT_EQ (p.undoManager.getUndoDescription(), c.transaction);

        ASSERT_TRUE (p.undoManager.undo());
        // A single undo must bring every value back to within 1e-6.
        expectValues (p, before, 1.0e-6f);
    }
}

TEST_F (Presets, EveryParameterMovesAsOneHostGesture)
{
    // Collects, per parameter index, the begin, change and end events the processor sends its
    // listeners, in order.
    struct GestureLog : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { log (index, "change"); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { log (index, "begin"); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { log (index, "end"); }

        void log (int index, const char* event)
        {
            // The list grows to the highest index seen, so its size shows the last parameter that
            // sent anything.
            if ((size_t) index >= events.size())
                events.resize ((size_t) index + 1);
            events[(size_t) index].add (event);
        }

        std::vector<juce::StringArray> events;
    };

    writePresetFile (folder.getChildFile ("Gesture.quelfa"), validPresetText);
    setDistinctValues (processor);
    processor.selectSlot (1);
    setDistinctValues (processor, 0.4f);

    // The three run in turn on one processor. After the load only debleed and punch differ from
    // their defaults, yet the reset must still give every parameter a gesture of its own.
    const std::function<void()> operations[] = {
        [this] { processor.loadPreset ("Gesture"); },
        [this] { processor.resetToDefaults(); },
        [this] { processor.selectSlot (0); },
    };

    for (const auto& operation : operations)
    {
        GestureLog gestures;
        processor.addListener (&gestures);
        operation();
        processor.removeListener (&gestures);

        // One entry per parameter, each exactly "begin change end": every parameter moves once,
        // inside its own gesture, even when its value stays the same.
        ASSERT_EQ (gestures.events.size(), (size_t) processor.getParameters().size());
        for (size_t i = 0; i < gestures.events.size(); ++i)
            EXPECT_EQ (gestures.events[i].joinIntoString (" "), "begin change end") << i;
    }
}
