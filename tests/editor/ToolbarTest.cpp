/*
 * Drives the editor's toolbar through the ContentTest fixture by clicking its buttons, then checks
 * both the widgets' states and the processor fields that the clicks change. The slot buttons swap
 * the live parameters with the processor's stored slot, and the copy button only fills that slot.
 * Undo and redo walk the processor's undo manager, bypass mirrors its parameter in both
 * directions, and the timer callback pulls a preset name and slot set outside the editor into the
 * toolbar.
 */
#include "EditorTestHelpers.h"

using namespace editortest;

using Toolbar = ContentTest;

TEST_F (Toolbar, StartsOnSlotAWithNothingToUndo)
{
    EXPECT_TRUE (content->slotAButton.getToggleState());
    EXPECT_FALSE (content->slotBButton.getToggleState());
    EXPECT_FALSE (content->undoButton.isEnabled());
    EXPECT_FALSE (content->redoButton.isEnabled());
    EXPECT_EQ (content->presetButton.getButtonText(), "Default");
}

TEST_F (Toolbar, SlotButtonsSwapTheLiveAndStoredSettings)
{
    // A known value is set before switching, so the test can see whether B starts as a copy of A.
    setParameter (processor, "debleed", 30.0f);

    click (content->slotBButton);
    EXPECT_EQ (processor.activeSlot, 1);
    EXPECT_TRUE (content->slotBButton.getToggleState());
    EXPECT_FALSE (content->slotAButton.getToggleState());
    EXPECT_FLOAT_EQ (parameterValue (processor, "debleed"), 30.0f) << "B starts as a copy of A";

    // The 90 is made while B is live, so it must travel with B and must not leak into A.
    setParameter (processor, "debleed", 90.0f);
    click (content->slotAButton);
    EXPECT_EQ (processor.activeSlot, 0);
    EXPECT_TRUE (content->slotAButton.getToggleState());
    EXPECT_FALSE (content->slotBButton.getToggleState());
    EXPECT_NEAR (parameterValue (processor, "debleed"), 30.0f, 1.0e-4f);

    click (content->slotBButton);
    EXPECT_NEAR (parameterValue (processor, "debleed"), 90.0f, 1.0e-4f);
}

TEST_F (Toolbar, ClickingTheActiveSlotChangesNothing)
{
    setParameter (processor, "debleed", 30.0f);
    // Slot A is already active, so this click must neither swap the settings nor take a snapshot.
    click (content->slotAButton);

    EXPECT_EQ (processor.activeSlot, 0);
    EXPECT_TRUE (content->slotAButton.getToggleState());
    EXPECT_FALSE (content->slotBButton.getToggleState());
    EXPECT_FALSE (processor.storedSlot.isValid());
}

TEST_F (Toolbar, CopyStoresTheLiveSettingsForTheOtherSlotOnly)
{
    setParameter (processor, "punch", 70.0f);
    // Captured before the click so that the test checks only the history the copy adds, whatever
    // setParameter itself recorded.
    const auto canUndoBefore = processor.undoManager.canUndo();

    click (content->copyButton);
    EXPECT_TRUE (processor.storedSlot.isValid());
    EXPECT_TRUE (content->slotAButton.getToggleState());
    EXPECT_EQ (processor.currentPresetName, "Default");
    EXPECT_EQ (processor.undoManager.canUndo(), canUndoBefore);

    setParameter (processor, "punch", 10.0f);
    // B must get the value copied earlier, 70, and not the live value of 10 at the moment of
    // switching.
    click (content->slotBButton);
    EXPECT_NEAR (parameterValue (processor, "punch"), 70.0f, 1.0e-4f);
}

TEST_F (Toolbar, UndoAndRedoFollowTheHistory)
{
    // The change is wrapped in its own transaction and flushed so that it becomes exactly one
    // undoable step.
    processor.undoManager.beginNewTransaction();
    setParameter (processor, "threshold", -50.0f);
    flushToUndoHistory (processor);

    // The change came from outside the toolbar, so the enabled states are refreshed by hand before
    // checking; the clicks below update them on their own.
    content->refreshToolbar();
    EXPECT_TRUE (content->undoButton.isEnabled());
    EXPECT_FALSE (content->redoButton.isEnabled());

    click (content->undoButton);
    // -30 is the threshold the history returns to, the value it had before the transaction.
    EXPECT_FLOAT_EQ (parameterValue (processor, "threshold"), -30.0f);
    EXPECT_FALSE (content->undoButton.isEnabled());
    EXPECT_TRUE (content->redoButton.isEnabled());

    click (content->redoButton);
    EXPECT_FLOAT_EQ (parameterValue (processor, "threshold"), -50.0f);
    EXPECT_TRUE (content->undoButton.isEnabled());
    EXPECT_FALSE (content->redoButton.isEnabled());
}

TEST_F (Toolbar, BypassFollowsItsParameterBothWays)
{
    click (content->bypassButton);
    EXPECT_FLOAT_EQ (parameterValue (processor, "bypass"), 1.0f);

    // Checks the reverse path: a parameter change must reach the button's toggle state.
    setParameter (processor, "bypass", 0.0f);
    EXPECT_FALSE (content->bypassButton.getToggleState());
}

TEST_F (Toolbar, TimerShowsAPresetNameChangedElsewhere)
{
    // The fields are written directly, as a change made elsewhere would be, and the timer is
    // called at once rather than waited for.
    processor.currentPresetName = "Restored";
    processor.activeSlot = 1;
    content->timerCallback();

    EXPECT_EQ (content->presetButton.getButtonText(), "Restored");
    EXPECT_TRUE (content->slotBButton.getToggleState());
    EXPECT_FALSE (content->slotAButton.getToggleState());
}
