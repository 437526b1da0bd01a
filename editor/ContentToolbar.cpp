/*
 * Builds and drives the toolbar: A/B slots, copy, save, undo, redo, bypass and the preset menu.
 * Each click handler calls into the processor and then refreshToolbar, which reads slots, undo
 * history and preset name back from it, so the buttons show its state after each action. The
 * preset menu and the save dialog answer asynchronously and reach the content only through
 * SafePointers. The dialog stays in saveDialog until savePresetDialogFinished resets it.
 */
#include "QuelfaContent.h"

void QuelfaContent::setUpToolbar()
{
    for (auto* button : {&bypassButton, &slotAButton, &slotBButton, &copyButton, &saveButton, &undoButton, &redoButton, &presetButton})
        addAndMakeVisible (button);

    // Ties the bypass button to the bypass parameter in both directions.
    bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.parameters, "bypass", bypassButton);

    // A shared radio group makes clicking one slot button switch the other off.
    slotAButton.setRadioGroupId (2001);
    slotBButton.setRadioGroupId (2001);

    slotAButton.onClick = [this]
    {
        processor.selectSlot (0);
        refreshToolbar();
    };
    slotBButton.onClick = [this]
    {
        processor.selectSlot (1);
        refreshToolbar();
    };
    copyButton.onClick = [this]
    { processor.copySlot(); };
    saveButton.onClick = [this]
    { showSavePresetDialog(); };
    undoButton.onClick = [this]
    {
        processor.undoManager.undo();
        refreshToolbar();
    };
    redoButton.onClick = [this]
    {
        processor.undoManager.redo();
        refreshToolbar();
    };
    presetButton.onClick = [this]
    { showPresetMenu(); };

    refreshToolbar();
}

void QuelfaContent::refreshToolbar()
{
    // dontSendNotification sets the toggles without firing their click callbacks.
    slotAButton.setToggleState (processor.activeSlot == 0, juce::dontSendNotification);
    slotBButton.setToggleState (processor.activeSlot == 1, juce::dontSendNotification);
    undoButton.setEnabled (processor.undoManager.canUndo());
    redoButton.setEnabled (processor.undoManager.canRedo());
    presetButton.setButtonText (processor.getPresetName());
}

//==============================================================================
juce::PopupMenu QuelfaContent::createPresetMenu (const juce::StringArray& names) const
{
    juce::PopupMenu menu;
    // Id 1 is Default and presets take 100 + index; 0, the result of a dismissed menu, matches
    // neither branch of handlePresetMenuResult.
    menu.addItem (1, "Default", true, false);

    if (! names.isEmpty())
    {
        menu.addSeparator();
        const auto currentName = processor.getPresetName();

        for (int i = 0; i < names.size(); ++i)
            menu.addItem (100 + i, names[i], true, names[i] == currentName);
    }

    return menu;
}

void QuelfaContent::showPresetMenu()
{
    // names is captured by value below, so a result index still points into the list the menu was
    // built from.
    const auto names = processor.getPresetNames();

    // The menu may outlive the content; its answer must not reach a deleted one.
    auto onResult = [safeThis = juce::Component::SafePointer<QuelfaContent> (this), names] (int result)
    {
        if (safeThis != nullptr)
            safeThis->handlePresetMenuResult (result, names);
    };

    createPresetMenu (names).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&presetButton),
                                            juce::ModalCallbackFunction::create (std::move (onResult)));
}

void QuelfaContent::handlePresetMenuResult (int result, const juce::StringArray& names)
{
    if (result == 1)
    {
        processor.resetToDefaults();
        refreshToolbar();
    }
    else if (result >= 100)
    {
        processor.loadPreset (names[result - 100]);
        refreshToolbar();
    }
}

void QuelfaContent::showSavePresetDialog()
{
    // exchange installs the new dialog before the old one is destroyed, so saveDialog never holds
    // the dying one.
    auto previous = std::exchange (saveDialog, std::make_unique<juce::AlertWindow> ("Save preset", "Name:", juce::MessageBoxIconType::NoIcon));
    previous.reset();

    const auto currentName = processor.getPresetName();
    // A content still on Default starts with an empty name field.
    const auto initialName = currentName == "Default" ? juce::String() : currentName;
    // The editor id nome must match the one read back in savePresetDialogFinished.
    saveDialog->addTextEditor ("nome", initialName, {}, false);
    saveDialog->addButton ("SAVE", 1, juce::KeyPress (juce::KeyPress::returnKey));
    saveDialog->addButton ("CANCEL", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // JUCE answers a dialog deleted while modal (with the content, or replaced by a
    // newer one) later, with 0; only the living content's own dialog may act on it.
    auto onFinished = [safeThis = juce::Component::SafePointer<QuelfaContent> (this),
                       dialog = juce::Component::SafePointer<juce::AlertWindow> (saveDialog.get())] (int result)
    {
        if (safeThis != nullptr && dialog != nullptr)
            safeThis->savePresetDialogFinished (result);
    };

    // The last argument leaves deletion to saveDialog instead of the modal manager.
    saveDialog->enterModalState (true, juce::ModalCallbackFunction::create (std::move (onFinished)), false);
}

void QuelfaContent::savePresetDialogFinished (int result)
{
    // Saves only on SAVE, result 1; CANCEL or Escape returns 0 and just closes the dialog.
    if (result == 1 && saveDialog != nullptr)
        processor.savePreset (saveDialog->getTextEditorContents ("nome"));

    saveDialog.reset();
    refreshToolbar();
}
