/*
 * Builds everything the editor shows at a fixed base size: the scope, the main knobs, the chips,
 * the output meter, the toolbar, the drum-source tabs, and an advanced gate panel that starts
 * hidden. Opening the panel widens the content by 280 and shifts the basic layout right by that
 * amount. The Reduction and Sustain knobs move into the panel and are renamed while it is open. A
 * tab click writes the processor's current source and rebinds the low- and high-cut knobs to that
 * source's parameters. Attachments are created only after the controls they bind.
 */
#include "QuelfaContent.h"

#include "Palette.h"

namespace
{
constexpr int closedWidth = 760;
constexpr int openWidth = 1040;
constexpr int contentHeight = 714;
// 280: the width of the strip the panel occupies, so the basic layout keeps its 760 when shifted.
constexpr int panelOffset = openWidth - closedWidth;
} // namespace

QuelfaContent::QuelfaContent (QuelfaProcessor& processorToShow)
    : processor (processorToShow),
      scope (processor, processor.parameters),
      deBleedKnob (processor.parameters, "debleed", "De-Bleed", true),
      sustainKnob (processor.parameters, "sustain", "Sustain", false),
      punchKnob (processor.parameters, "punch", "Punch", false),
      reductionKnob (processor.parameters, "reduction", "Reduction", false),
      attackKnob (processor.parameters, "gateattack", "Attack", false),
      holdKnob (processor.parameters, "gatehold", "Hold", false),
      toleranceKnob (processor.parameters, "gatetolerance", "Tolerance", false),
      lowCutKnob (processor.parameters, QuelfaProcessor::gateLowParamId (processor.currentSource.load()), "Low Cut", false),
      highCutKnob (processor.parameters, QuelfaProcessor::gateHighParamId (processor.currentSource.load()), "High Cut", false),
      outputMeter (processor)
{
    setOpaque (true);

    addAndMakeVisible (scope);
    addAndMakeVisible (deBleedKnob);
    addAndMakeVisible (sustainKnob);
    addAndMakeVisible (punchKnob);
    addAndMakeVisible (reductionKnob);
    addAndMakeVisible (outputMeter);

    sustainKnob.setCaption ("tail protected");
    punchKnob.setCaption ("impact returned");
    reductionKnob.setCaption ("gate depth");
    reductionKnob.setMinimumText ("FULL");

    // The panel is added hidden; setAdvancedOpen alone shows or hides it.
    addChildComponent (advancedPanel);

    for (auto* control : std::initializer_list<juce::Component*>{&attackKnob, &holdKnob, &toleranceKnob, &lowCutKnob,
                                                                 &highCutKnob, &lookaheadChip, &lookaheadLabel})
        advancedPanel.addAndMakeVisible (control);

    lookaheadLabel.setJustificationType (juce::Justification::centred);
    lookaheadLabel.setColour (juce::Label::textColourId, Palette::textSecondary);
    lookaheadLabel.setFont (makePlainFont (13.0f));
    lookaheadLabel.setText (juce::String (processor.getGateLookaheadMs(), 1) + " ms", juce::dontSendNotification);

    const auto* live = processor.parameters.getRawParameterValue ("live");
    // The chip is disabled while the "live" parameter is above 0.5, and stays enabled if that
    // parameter does not exist.
    lookaheadChip.setEnabled (! (live != nullptr && live->load() > 0.5f));
    lookaheadAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.parameters, "gatelookahead", lookaheadChip);

    attackKnob.setMinimumText ("AUTO");
    attackKnob.setCaption ("opening time");
    attackKnob.slider.setTooltip ("AUTO keeps the original fast opening. Turn up to set the opening time manually.");
    holdKnob.setCaption ("minimum open time");
    toleranceKnob.setCaption ("closing hysteresis");
    toleranceKnob.slider.setTooltip ("The gate closes this many dB below the main threshold.");
    lowCutKnob.setCaption ("detector only");
    highCutKnob.setCaption ("detector only");
    lowCutKnob.slider.setTooltip ("Low cut in the gate detector. The audio is not high-pass filtered.");
    highCutKnob.slider.setTooltip ("High cut in the gate detector. Settings are stored for each drum type.");
    lookaheadChip.setTooltip ("Anticipate the hit using the existing plugin latency. Unavailable in LIVE.");

    addAndMakeVisible (expandButton);
    expandButton.setTooltip ("Show advanced gate controls. Opening or closing the panel keeps all settings.");
    expandButton.onClick = [this]
    { setAdvancedOpen (! advancedOpen); };

    setUpToolbar();
    createSourceTabs();

    addAndMakeVisible (liveChip);
    addAndMakeVisible (listenRemovedChip);
    addAndMakeVisible (ghostNotesChip);
    addAndMakeVisible (sidechainChip);

    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    liveAttachment = std::make_unique<ButtonAttachment> (processor.parameters, "live", liveChip);
    deltaAttachment = std::make_unique<ButtonAttachment> (processor.parameters, "delta", listenRemovedChip);
    ghostAttachment = std::make_unique<ButtonAttachment> (processor.parameters, "ghost", ghostNotesChip);
    sidechainAttachment = std::make_unique<ButtonAttachment> (processor.parameters, "sidechain", sidechainChip);

    // currentTab starts at −1, so this call always binds the cut knobs and switches on the
    // matching tab.
    selectSource (processor.currentSource.load());
    // Restores the panel state stored in the processor; this also sizes and lays out the content.
    setAdvancedOpen (processor.gateExpanded.load());

    startTimer (100);
}

QuelfaContent::~QuelfaContent() = default;

//==============================================================================
void QuelfaContent::resized()
{
    const auto offset = advancedOpen ? panelOffset : 0;
    // The open layout starts 280 further right with the same inner width: at 1040 wide, x is 294
    // and the width is 1040 − 280 − 28 = 732, the same as 760 − 28 when closed.
    juce::Rectangle<int> area (offset + 14, 14, std::max (std::max (getWidth() - offset, 0) - 28, 0), std::max (getHeight() - 28, 0));

    area.removeFromTop (44 + 10); // header, painted

    auto toolbar = area.removeFromTop (26);
    bypassButton.setBounds (toolbar.removeFromLeft (62));
    toolbar.removeFromLeft (6);
    slotAButton.setBounds (toolbar.removeFromLeft (28));
    toolbar.removeFromLeft (6);
    slotBButton.setBounds (toolbar.removeFromLeft (28));
    toolbar.removeFromLeft (6);
    copyButton.setBounds (toolbar.removeFromLeft (54));
    toolbar.removeFromLeft (6 + 8);
    // The left group takes 204 and the right group 166, so at an inner width of 732 the preset
    // button gets the remaining 362.
    redoButton.setBounds (toolbar.removeFromRight (46));
    toolbar.removeFromRight (6);
    undoButton.setBounds (toolbar.removeFromRight (46));
    toolbar.removeFromRight (8);
    saveButton.setBounds (toolbar.removeFromRight (54));
    toolbar.removeFromRight (6);
    presetButton.setBounds (toolbar);

    area.removeFromTop (14);
    auto tabRow = area.removeFromTop (56);
    // Four tabs with three 8-pixel gaps between them: (732 − 24) / 4 = 177 each, with no gap after
    // the last tab.
    const auto tabWidth = (area.getWidth() - 24) / 4;

    for (int i = 0; i < sourceTabs.size(); ++i)
    {
        sourceTabs[i]->setBounds (tabRow.removeFromLeft (tabWidth));

        if (i < sourceTabs.size() - 1)
            tabRow.removeFromLeft (8);
    }

    area.removeFromTop (14);
    scope.setBounds (area.removeFromTop (200));

    area.removeFromTop (14);
    // Two 150-wide side columns, each inset by 12, leave the centre, 428 wide before its own
    // inset, to the De-Bleed knob.
    auto leftColumn = area.removeFromLeft (150).reduced (12);
    auto rightColumn = area.removeFromRight (150).reduced (12);
    area.removeFromLeft (2);
    area.removeFromRight (2);
    deBleedKnob.setBounds (area.reduced (12));

    // Four chips 48 high with 10 between them, and no gap below the last.
    for (auto* chip : {&liveChip, &listenRemovedChip, &ghostNotesChip, &sidechainChip})
    {
        chip->setBounds (rightColumn.removeFromTop (48));

        if (chip != &sidechainChip)
            rightColumn.removeFromTop (10);
    }

    // Reaches 4 below the column's inner edge, into the panel's margin.
    outputMeter.setBounds (rightColumn.removeFromBottom (44).translated (0, 4));

    if (advancedOpen)
    {
        // With the panel open, Reduction and Sustain live in the panel, so Punch alone is centred
        // 200 high in the left column.
        punchKnob.setBounds (leftColumn.getX(), leftColumn.getY() + (leftColumn.getHeight() - 200) / 2, leftColumn.getWidth(), 200);
        layOutAdvancedPanel();
        return;
    }

    // Closed: three equal knobs with two 10-pixel gaps.
    const auto knobHeight = (leftColumn.getHeight() - 20) / 3;
    reductionKnob.setBounds (leftColumn.removeFromTop (knobHeight));
    leftColumn.removeFromTop (10);
    sustainKnob.setBounds (leftColumn.removeFromTop (knobHeight));
    leftColumn.removeFromTop (10);
    punchKnob.setBounds (leftColumn.removeFromTop (knobHeight));

    // EXPAND sits on Reduction's top-right corner, inside the 60 its label leaves free.
    expandButton.setBounds (reductionKnob.getRight() - 58, reductionKnob.getY() + 1, 58, 18);
}

void QuelfaContent::layOutAdvancedPanel()
{
    // The panel fills the 280 strip on the left: 14 + 252 = 266 ends before the shifted layout at
    // 294, and 686 is the 714 height less both margins.
    advancedPanel.setBounds (14, 14, 252, 686);
    expandButton.setBounds (advancedPanel.getRight() - 12 - 68, advancedPanel.getY() + 12, 68, 22);

    auto inner = advancedPanel.getLocalBounds().reduced (12);
    inner.removeFromTop (50); // "GATE" header, painted by the content

    // Four rows with three 8-pixel gaps: with an inner height of 686 − 24 − 50 = 612, each row is
    // (612 − 24) / 4 = 147 high, and each half of a row is (228 − 8) / 2 = 110 wide.
    const auto rowHeight = (inner.getHeight() - 24) / 4;
    const auto leftWidth = (inner.getWidth() - 8) / 2;
    std::pair<juce::Component*, juce::Component*> rows[] = {{&reductionKnob, &sustainKnob},
                                                            {&attackKnob, &holdKnob},
                                                            {&toleranceKnob, nullptr},
                                                            {&lowCutKnob, &highCutKnob}};

    for (auto& [left, right] : rows)
    {
        auto row = inner.removeFromTop (rowHeight);
        inner.removeFromTop (8);
        left->setBounds (row.removeFromLeft (leftWidth));
        row.removeFromLeft (8);

        // The tolerance row has no right-hand knob; its free half holds the lookahead chip with
        // its millisecond label below, centred on the row's middle.
        if (right != nullptr)
        {
            right->setBounds (row);
            continue;
        }

        const auto middle = row.getY() + rowHeight / 2;
        lookaheadChip.setBounds (row.getX(), middle - 32, row.getWidth(), 42);
        lookaheadLabel.setBounds (row.getX(), middle + 14, row.getWidth(), 42);
    }
}

//==============================================================================
void QuelfaContent::setAdvancedOpen (bool open)
{
    advancedOpen = open;
    // Stored in the processor so that a reopened editor comes back in the same state.
    processor.gateExpanded.exchange (open);
    advancedPanel.setVisible (open);

    // Adding a knob to a new parent takes it out of its old one, so each knob moves rather than
    // appearing twice.
    for (auto* knob : {&reductionKnob, &sustainKnob})
    {
        if (open)
            advancedPanel.addAndMakeVisible (knob);
        else
            addAndMakeVisible (knob);
    }

    reductionKnob.setLabel (open ? "Range" : "Reduction");
    // The label makes room for EXPAND, which sits on the knob's top-right corner.
    reductionKnob.labelRightInset = open ? 0.0f : 60.0f;
    reductionKnob.repaint();
    sustainKnob.setLabel (open ? "Release" : "Sustain");
    sustainKnob.setCaption (open ? "closing time" : "tail protected");

    expandButton.setButtonText (open ? "BASIC" : "EXPAND");
    // Keeps the button above the knob it overlaps, without taking keyboard focus.
    expandButton.toFront (false);

    setSize (open ? openWidth : closedWidth, contentHeight);
    // setSize lays the content out only when the size actually changes; this call relays it out
    // even when it does not.
    resized();
    repaint();

    // Lets the editor recompute its size limits for the new base width.
    if (onAdvancedPanelChanged)
        onAdvancedPanelChanged();
}

//==============================================================================
void QuelfaContent::createSourceTabs()
{
    for (int i = 0; i < sourceTabNames.size(); ++i)
    {
        auto* tab = sourceTabs.add (new SourceTab (sourceTabNames[i], sourceTabIds[i]));
        // In one radio group, clicking a tab turns the others off.
        tab->setRadioGroupId (1001);
        tab->onClick = [this, i]
        {
            // The audio thread switches drum type from this alone.
            processor.currentSource.exchange (juce::jlimit (0, 3, i));
            selectSource (i);
        };
        addAndMakeVisible (tab);
    }
}

void QuelfaContent::selectSource (int index)
{
    // Clamped to the tabs: −1 gives 0, and anything past the end gives the last tab.
    const auto tab = index < 0 ? 0 : std::min (index, sourceTabs.size() - 1);

    // Rebinds only on a real change, so selecting the current tab again leaves the attachments as
    // they are.
    if (tab != currentTab)
    {
        currentTab = tab;
        lowCutKnob.attachToParameter (processor.parameters, QuelfaProcessor::gateLowParamId (tab));
        highCutKnob.attachToParameter (processor.parameters, QuelfaProcessor::gateHighParamId (tab));
    }

    // Radio-group clicks on the way may have left another tab on.
    for (int j = 0; j < sourceTabs.size(); ++j)
        sourceTabs[j]->setToggleState (j == tab, juce::dontSendNotification);

    repaint();
}
