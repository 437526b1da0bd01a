#pragma once

#include "Buttons.h"
#include "Knob.h"
#include "OutputMeter.h"
#include "QuelfaProcessor.h"
#include "SourceTab.h"
#include "Wavescope.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Everything the editor window shows, at a fixed size of 760 × 714 (1040 × 714
    with the advanced gate panel open); the editor scales it as a whole.

    Message thread only. All state that must outlive a window lives in the
    processor; a 100 ms timer follows changes made elsewhere (a restored host
    state, automation) and writes the status line. */
class QuelfaContent : public juce::Component,
                      private juce::Timer
{
public:
    explicit QuelfaContent (QuelfaProcessor& processorToShow);
    ~QuelfaContent() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** The 100 ms refresh; public so that one tick can also be run on demand. */
    void timerCallback() override;

    /** Opens or closes the advanced gate panel and stores the state in the processor. */
    void setAdvancedOpen (bool open);

    /** Selects a drum tab (clamped to the tabs) and binds the detector-cut knobs to its parameters. */
    void selectSource (int index);

    /** Shows the processor's slot, undo history and preset name on the toolbar. */
    void refreshToolbar();

    /** "Default", then, after a separator, the given preset names with the current one ticked. */
    juce::PopupMenu createPresetMenu (const juce::StringArray& names) const;
    void showPresetMenu();
    void handlePresetMenuResult (int result, const juce::StringArray& names);
    void showSavePresetDialog();
    void savePresetDialogFinished (int result);

    //==============================================================================
    // Members in construction order: every attachment comes after the control it binds.
    // The editor and the tests reach them directly.

    /** Called after every opening or closing of the advanced panel. */
    std::function<void()> onAdvancedPanelChanged;

    QuelfaProcessor& processor;
    quelfa::Wavescope<QuelfaProcessor> scope;
    quelfa::Knob deBleedKnob, sustainKnob, punchKnob, reductionKnob;
    juce::Component advancedPanel;
    quelfa::Knob attackKnob, holdKnob, toleranceKnob, lowCutKnob, highCutKnob;
    BarButton expandButton{"EXPAND", false};
    ToggleChip lookaheadChip{"LOOKAHEAD"};
    juce::Label lookaheadLabel;
    bool advancedOpen = false;
    int currentTab = -1;
    juce::OwnedArray<SourceTab> sourceTabs;
    ToggleChip liveChip{"LIVE"}, listenRemovedChip{"LISTEN REMOVED"}, ghostNotesChip{"GHOST NOTES"}, sidechainChip{"SIDECHAIN"};
    OutputMeter outputMeter;
    BarButton bypassButton{"BYPASS", true}, slotAButton{"A", true}, slotBButton{"B", true};
    BarButton copyButton{"COPY", false}, saveButton{"SAVE", false}, undoButton{"UNDO", false}, redoButton{"REDO", false};
    BarButton presetButton{"Default", false};
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;
    std::unique_ptr<juce::AlertWindow> saveDialog;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> deltaAttachment, ghostAttachment, sidechainAttachment,
        liveAttachment, lookaheadAttachment;
    juce::String statusText;
    juce::Rectangle<float> versionArea;
    bool showBuild = false;

private:
    void setUpToolbar();
    void createSourceTabs();
    void layOutAdvancedPanel();
    juce::String chooseStatusText() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuelfaContent)
};
