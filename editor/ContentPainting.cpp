/*
 * Draws the editor's main content and handles the clicks and periodic refresh that feed it. paint
 * draws the outline, the optional gate panel at the left, the header texts, the version or build
 * line with the status above it, and three knob panels. Each width comes from what is left after
 * the one before. timerCallback polls the processor and brings panel, tab, lookahead controls and
 * status text in line with it; mouseDown flips the version line to the build stamp.
 */
#include "QuelfaContent.h"

#include "Palette.h"

namespace
{
// This file's compile time stands for the module's build.
const juce::String buildStamp = juce::String ("build ") + __DATE__ + "  " + __TIME__;

constexpr float knobPanelTop = 392.0f;
constexpr float panelOffset = 280.0f; // the advanced panel's width and margin
} // namespace

void QuelfaContent::paint (juce::Graphics& g)
{
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();

    g.fillAll (Palette::background);
    g.setColour (Palette::outline);
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 14.0f, 1.0f);

    if (advancedOpen)
    {
        const auto panelBox = advancedPanel.getBounds().toFloat();
        g.setColour (Palette::panel);
        g.fillRoundedRectangle (panelBox, 10.0f);
        g.setColour (Palette::accent);
        g.drawRoundedRectangle (panelBox, 10.0f, 1.0f);

        const auto titleSpace = std::max (panelBox.getWidth() - 24.0f, 0.0f);
        // Reserves up to 76 px at the right of the title rows: a 266 px panel gives titleSpace 242
        // and titleW 166.
        const auto titleW = titleSpace - std::min (titleSpace, 76.0f);
        g.setFont (makeUiFont (19.0f));
        g.drawText ("GATE", juce::Rectangle<float> (panelBox.getX() + 12.0f, panelBox.getY() + 12.0f, titleW, 22.0f), juce::Justification::centredLeft, true);
        g.setColour (Palette::textSecondary);
        g.setFont (makePlainFont (11.0f));
        g.drawText ("Advanced controls", juce::Rectangle<float> (panelBox.getX() + 12.0f, panelBox.getY() + 35.0f, titleW, 22.0f), juce::Justification::centredLeft, true);
    }

    // With the gate panel open the main area shifts right by its width and margin, never by more
    // than the whole width.
    const auto offset = advancedOpen ? std::min (panelOffset, w) : 0.0f;
    const auto mainX = 14.0f + offset;
    const auto mainW = std::max (w - offset - 28.0f, 0.0f);
    const auto nameW = std::min (mainW, 150.0f);
    // Widths are taken in turn from what is left: at w 900 with the panel closed, mainW is 872,
    // the name 150, the subtitle 124 and the version 340.
    const auto subtitleW = std::min (mainW - nameW, 124.0f);
    const auto versionW = std::min (mainW - nameW - subtitleW, 340.0f);

    g.setColour (Palette::accent);
    g.setFont (makeUiFont (11.0f));
    g.drawText ("KESTRELUNE", juce::Rectangle<float> (mainX, 14.0f, nameW, 14.0f), juce::Justification::topLeft, true);
    g.setColour (Palette::textPrimary);
    g.setFont (makeUiFont (28.0f));
    g.drawText ("QUELFA", juce::Rectangle<float> (mainX, 26.0f, nameW, 30.0f), juce::Justification::topLeft, true);
    g.setColour (Palette::accent);
    g.setFont (makeUiFont (13.0f));
    g.drawText ("BLEED REMOVER", juce::Rectangle<float> (mainX + nameW, 24.0f, subtitleW, 44.0f), juce::Justification::centredLeft, true);

    // Kept as a member so mouseDown hit-tests the same rectangle the version text is drawn in.
    versionArea = {mainX + mainW - versionW, 36.0f, versionW, 22.0f};
    g.setColour (Palette::textMuted);
    g.setFont (makePlainFont (10.0f));
    g.drawText (showBuild ? buildStamp : "v" QUELFA_VERSION_STRING, versionArea, juce::Justification::centredRight, false);

    const auto source = processor.currentSource.load();
    // The source index is range-checked before models is indexed.
    const auto modelReady = source >= 0 && source < numSources && processor.models[source].loaded;
    g.setColour (modelReady ? Palette::accent : Palette::warning);
    g.drawText (statusText, versionArea.withY (14.0f), juce::Justification::centredRight, false);

    // Knob panels run from knobPanelTop to 14 px above the bottom, h - 406: 194 px at h 600, zero
    // if the window is shorter.
    const auto panelH = std::max (std::max (h - 28.0f, 0.0f) + 14.0f - knobPanelTop, 0.0f);
    const auto sideW = std::min (mainW - nameW, 150.0f);
    const auto gapLeft = std::min (mainW - nameW - sideW, 14.0f);
    const auto gapRight = std::min (mainW - nameW - sideW - gapLeft, 14.0f);
    const juce::Rectangle<float> leftPanel (mainX, knobPanelTop, nameW, panelH);
    const juce::Rectangle<float> rightPanel (mainX + mainW - sideW, knobPanelTop, sideW, panelH);
    // At mainW 872 the side panels are 150 and both gaps 14, leaving 544 for the middle panel, the
    // only one outlined in accent.
    const juce::Rectangle<float> middlePanel (mainX + nameW + gapLeft, knobPanelTop, mainW - nameW - sideW - gapLeft - gapRight, panelH);

    g.setColour (Palette::panel);
    for (auto& panel : {leftPanel, rightPanel, middlePanel})
        g.fillRoundedRectangle (panel, 10.0f);

    g.setColour (Palette::outline);
    g.drawRoundedRectangle (leftPanel, 10.0f, 1.0f);
    g.drawRoundedRectangle (rightPanel, 10.0f, 1.0f);
    g.setColour (Palette::accent);
    g.drawRoundedRectangle (middlePanel, 10.0f, 1.0f);
}

void QuelfaContent::mouseDown (const juce::MouseEvent& event)
{
    if (! versionArea.contains (event.position))
        return;

    showBuild = ! showBuild;
    repaint();
}

//==============================================================================
void QuelfaContent::timerCallback()
{
    refreshToolbar();

    // The processor's gate-expanded flag and source lead: the editor follows them when they change
    // elsewhere.
    if (advancedOpen != processor.gateExpanded.load())
        setAdvancedOpen (processor.gateExpanded.load());

    if (currentTab != processor.currentSource.load())
        selectSource (processor.currentSource.load());

    const auto* liveValue = processor.parameters.getRawParameterValue ("live");
    // Without a live parameter the mode counts as not live.
    const auto live = liveValue != nullptr && liveValue->load() > 0.5f;
    lookaheadChip.setEnabled (! live);
    lookaheadLabel.setText (live ? juce::String ("Off in LIVE") : juce::String (processor.getGateLookaheadMs(), 1) + " ms",
                            juce::dontSendNotification);

    auto text = chooseStatusText();

    // Repaints for the status only when its text actually changes.
    if (text != statusText)
    {
        statusText = std::move (text);
        repaint();
    }
}

// Checks run by priority: a sidechain switched on but silent outranks keying, which outranks the
// live mode.
juce::String QuelfaContent::chooseStatusText() const
{
    // 0.0001 is -80 dBFS: below it the sidechain counts as silent.
    if (sidechainChip.getToggleState() && processor.sidechainLevel.load() <= 0.0001f)
        return "SIDECHAIN ON BUT SILENT  -  GATE FOLLOWS THIS TRACK";

    if (processor.gateKeyedBySidechain.load())
        return "GATE TRIGGERED BY SIDECHAIN";

    if (liveChip.getToggleState())
        return "LIVE  |  ZERO LATENCY  |  TIME DOMAIN ONLY";

    return "FULL PRECISION  |  21 ms LATENCY  |  HOST COMPENSATED";
}
