/*
 * Tests the preset menu and the save dialog through QuelfaContent. The menu is built from the
 * stored preset names: "Default" has ID 1, and stored presets follow a separator with IDs from 100
 * in sorted name order. handlePresetMenuResult resolves an ID against the name list the menu was
 * built from, and 0 means dismissed. The dialog tests open it with showSavePresetDialog, end it
 * with savePresetDialogFinished or a key press, and check that saveDialog is cleared and that
 * later answers do nothing.
 */
#include "EditorTestHelpers.h"

using namespace editortest;

namespace
{
struct Presets : ContentTest
{
    // Each preset gets its own de-bleed value, so a test can tell which preset was loaded. A
    // failed ASSERT returns only from this helper.
    void savePresetWithDebleed (const juce::String& name, float debleed)
    {
        setParameter (processor, "debleed", debleed);
        ASSERT_TRUE (processor.savePreset (name));
    }

    // A flattened menu entry. operator== lets EXPECT_EQ compare whole item lists.
    struct MenuItem
    {
        int id;
        juce::String text;
        bool ticked;
        bool operator== (const MenuItem& other) const { return id == other.id && text == other.text && ticked == other.ticked; }
    };

    std::vector<MenuItem> menuItems()
    {
        std::vector<MenuItem> items;
        const auto menu = content->createPresetMenu (processor.getPresetNames());

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            auto& item = it.getItem();
            // Separators are recorded as "--" with their own ID and tick state.
            items.push_back ({item.itemID, item.isSeparator ? juce::String ("--") : item.text, item.isTicked});
        }

        return items;
    }

    // Dereferences the dialog without a check, so it is only valid while a dialog is open.
    juce::TextEditor& nameField() { return *content->saveDialog->getTextEditor ("nome"); }

    /** A key as the focused dialog receives it. */
    void pressKey (int keyCode)
    {
        // keyPressed is called directly on the dialog's Component base, without any keyboard
        // focus, and the pumped messages let the dialog's answer arrive.
        static_cast<juce::Component&> (*content->saveDialog).keyPressed (juce::KeyPress (keyCode));
        pumpMessages (50);
    }
};
} // namespace

TEST_F (Presets, MenuOffersDefaultAloneWithoutStoredPresets)
{
    EXPECT_EQ (menuItems(), (std::vector<MenuItem>{{1, "Default", false}}));
}

TEST_F (Presets, MenuListsTheStoredPresetsWithTheCurrentOneTicked)
{
    savePresetWithDebleed ("Snare", 40.0f);
    savePresetWithDebleed ("Kick", 60.0f);

    // Names are sorted, so Kick gets 100 although it was saved second; it is ticked because it was
    // the last one saved.
    EXPECT_EQ (menuItems(), (std::vector<MenuItem>{{1, "Default", false}, {0, "--", false}, {100, "Kick", true}, {101, "Snare", false}}));
}

TEST_F (Presets, ChoosingDefaultResetsEverythingInOneUndoStep)
{
    // A new transaction before the edits means that undoing the reset below returns to exactly
    // these values.
    processor.undoManager.beginNewTransaction();
    setParameter (processor, "debleed", 80.0f);
    setParameter (processor, "outputgain", -12.0f);
    processor.currentPresetName = "Kick";
    flushToUndoHistory (processor);

    // ID 1 needs no name list, so an empty one is passed.
    content->handlePresetMenuResult (1, {});
    flushToUndoHistory (processor);

    EXPECT_FLOAT_EQ (parameterValue (processor, "debleed"), 50.0f);
    EXPECT_FLOAT_EQ (parameterValue (processor, "outputgain"), 0.0f);
    EXPECT_EQ (content->presetButton.getButtonText(), "Default");
    EXPECT_TRUE (content->undoButton.isEnabled());

    // A single undo restores both parameters, so the reset was recorded as one step.
    processor.undoManager.undo();
    EXPECT_NEAR (parameterValue (processor, "debleed"), 80.0f, 1.0e-4f);
    EXPECT_NEAR (parameterValue (processor, "outputgain"), -12.0f, 1.0e-4f);
}

TEST_F (Presets, ChoosingAPresetLoadsItAndShowsItsName)
{
    savePresetWithDebleed ("Kick", 75.0f);
    savePresetWithDebleed ("Snare", 25.0f);
    const auto names = processor.getPresetNames();

    // ID 100 selects names[0], which is "Kick" after sorting.
    content->handlePresetMenuResult (100, names);

    EXPECT_NEAR (parameterValue (processor, "debleed"), 75.0f, 1.0e-3f);
    EXPECT_EQ (processor.currentPresetName, "Kick");
    EXPECT_EQ (content->presetButton.getButtonText(), "Kick");
}

TEST_F (Presets, DismissingTheMenuChangesNothingNotEvenTheToolbar)
{
    const auto before = processor.createSlotState();
    // The name changes without a toolbar refresh, and the dismissal must not trigger one either,
    // so the button still reads "Default".
    processor.currentPresetName = "Changed elsewhere";

    content->handlePresetMenuResult (0, {"Kick"});

    EXPECT_TRUE (processor.createSlotState().isEquivalentTo (before));
    EXPECT_EQ (content->presetButton.getButtonText(), "Default");
}

TEST_F (Presets, PresetDeletedWhileTheMenuWasOpenLoadsNothing)
{
    savePresetWithDebleed ("Gone", 75.0f);
    const auto names = processor.getPresetNames();
    processor.getPresetFolder().getChildFile ("Gone.quelfa").deleteFile();
    processor.currentPresetName = "Default";

    // ID 100 names a file that has been deleted, and 105 lies beyond the one-entry list; neither
    // changes the current name.
    content->handlePresetMenuResult (100, names);
    content->handlePresetMenuResult (105, names);

    EXPECT_EQ (processor.currentPresetName, "Default");
}

TEST_F (Presets, RealMenuDismissedAnswersWithNothing)
{
    // A real popup menu needs the content on the desktop.
    content->addToDesktop (0);
    content->setVisible (true);
    const auto before = processor.createSlotState();

    content->showPresetMenu();
    pumpMessages (50);
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages (50);

    EXPECT_TRUE (processor.createSlotState().isEquivalentTo (before));
    EXPECT_EQ (processor.currentPresetName, "Default");
}

TEST_F (Presets, SaveDialogStartsEmptyForDefaultAndWithTheCurrentNameOtherwise)
{
    content->showSavePresetDialog();
    ASSERT_NE (content->saveDialog, nullptr);
    EXPECT_EQ (content->saveDialog->getName(), "Save preset");
    EXPECT_TRUE (nameField().getText().isEmpty());
    // Result 0 closes the first dialog so that a new one can open with the prefilled name.
    content->savePresetDialogFinished (0);

    processor.currentPresetName = "Kick";
    content->showSavePresetDialog();
    EXPECT_EQ (nameField().getText(), "Kick");
    content->savePresetDialogFinished (0);
}

TEST_F (Presets, SaveStoresTheCleanedNameAndClosesTheDialog)
{
    content->showSavePresetDialog();
    // ":" and "/" are dropped from the name, which leaves "Kick tight2".
    nameField().setText ("Kick: tight/2");

    content->savePresetDialogFinished (1);

    EXPECT_EQ (content->saveDialog, nullptr);
    EXPECT_TRUE (processor.getPresetFolder().getChildFile ("Kick tight2.quelfa").existsAsFile());
    EXPECT_EQ (content->presetButton.getButtonText(), "Kick tight2");

    pumpMessages (50); // the closed dialog's own late answer must not act again
    EXPECT_EQ (processor.getPresetNames(), juce::StringArray ("Kick tight2"));
}

TEST_F (Presets, CancelAndBlankNamesSaveNothing)
{
    // Cancel (result 0) with a valid name, and OK (result 1) with only spaces; both close the
    // dialog and save nothing.
    for (auto [result, typed] : {std::pair<int, const char*>{0, "Kick"}, {1, "   "}})
    {
        SCOPED_TRACE (typed);
        content->showSavePresetDialog();
        nameField().setText (typed);

        content->savePresetDialogFinished (result);

        EXPECT_EQ (content->saveDialog, nullptr);
        EXPECT_TRUE (processor.getPresetNames().isEmpty());
        EXPECT_EQ (content->presetButton.getButtonText(), "Default");
    }
}

TEST_F (Presets, ReturnKeySavesAndEscapeCancels)
{
    content->showSavePresetDialog();
    nameField().setText ("Toms");
    // Escape closes the dialog without saving, and Return below saves the typed name and shows it
    // on the button.
    pressKey (juce::KeyPress::escapeKey);
    EXPECT_EQ (content->saveDialog, nullptr);
    EXPECT_TRUE (processor.getPresetNames().isEmpty());

    content->showSavePresetDialog();
    nameField().setText ("Toms");
    pressKey (juce::KeyPress::returnKey);
    EXPECT_EQ (content->saveDialog, nullptr);
    EXPECT_EQ (processor.getPresetNames(), juce::StringArray ("Toms"));
    EXPECT_EQ (content->presetButton.getButtonText(), "Toms");
}

TEST_F (Presets, ReopeningTheDialogReplacesTheOpenOne)
{
    content->showSavePresetDialog();
    // The second call replaces the first dialog, so saveDialog points at the new one.
    content->showSavePresetDialog();
    ASSERT_NE (content->saveDialog, nullptr);

    pumpMessages (50); // the replaced dialog's late answer must not close the new one
    EXPECT_NE (content->saveDialog, nullptr);
    EXPECT_TRUE (content->saveDialog->isCurrentlyModal());
}
