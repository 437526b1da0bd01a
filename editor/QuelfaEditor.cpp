/*
 * Hosts the content at its base size and scales it to the window's width with an affine transform.
 * A fixed-aspect constrainer keeps the window between 0.8 and 1.6 times the base size, and a
 * corner grip drives it. The processor's guiScale stores the scale, clamped, and every panel
 * toggle recomputes the limits and size for the new base width.
 */
#include "QuelfaEditor.h"

#include "Palette.h"

namespace
{
constexpr int contentHeight = 714;
constexpr float minimumScale = 0.8f;
constexpr float maximumScale = 1.6f;
} // namespace

void CornerGrip::paint (juce::Graphics& g)
{
    const auto w = std::max ((float)getWidth() - 4.0f, 0.0f);
    const auto h = std::max ((float)getHeight() - 4.0f, 0.0f);
    g.setColour (isMouseOverOrDragging() ? Palette::accent : Palette::textSecondary);

    for (int i = 1; i <= 3; ++i)
    {
        // Three diagonals at 0.75, 0.5 and 0.25 of the width and height, each meeting the bottom
        // and right edges inside a 2-pixel margin.
        const auto f = 1.0f - 0.25f * (float)i;
        g.drawLine (f * w + 2.0f, h + 2.0f, w + 2.0f, f * h + 2.0f, 1.4f);
    }
}

//==============================================================================
QuelfaEditor::QuelfaEditor (QuelfaProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit),
      audioProcessor (processorToEdit),
      content (processorToEdit),
      cornerGrip (this, &constrainer)
{
    setOpaque (true);
    addAndMakeVisible (content);
    content.onAdvancedPanelChanged = [this]
    { updateSizeLimits(); };

    setConstrainer (&constrainer);
    // The host may resize; our own grip replaces JUCE's corner resizer.
    setResizable (true, false);
    addAndMakeVisible (cornerGrip);
    cornerGrip.setAlwaysOnTop (true);

    updateSizeLimits();
}

QuelfaEditor::~QuelfaEditor() = default;

int QuelfaEditor::contentBaseWidth() const noexcept
{
    return content.advancedOpen ? 1040 : 760;
}

void QuelfaEditor::updateSizeLimits()
{
    const auto baseWidth = contentBaseWidth();
    const auto scale = audioProcessor.guiScale.load();

    constrainer.setFixedAspectRatio ((double)baseWidth / (double)contentHeight);
    // Limits of 4/5 and 8/5 of the base: 608 to 1216 wide when closed; 571 and 1142 are roughly
    // 714 × 0.8 and 714 × 1.6.
    constrainer.setSizeLimits (baseWidth * 4 / 5, 571, baseWidth * 8 / 5, 1142);
    setSize (juce::roundToInt ((float)baseWidth * scale), juce::roundToInt ((float)contentHeight * scale));
}

void QuelfaEditor::paint (juce::Graphics& g)
{
    g.fillAll (Palette::background);
}

void QuelfaEditor::resized()
{
    const auto baseWidth = contentBaseWidth();
    // The aspect ratio is fixed, so the width alone gives the scale: 1140 wide when closed gives
    // 1.5.
    const auto scale = (float)getWidth() / (float)baseWidth;

    // The content keeps its base size and only the transform scales it.
    content.setBounds (0, 0, baseWidth, contentHeight);
    content.setTransform (juce::AffineTransform::scale (scale));
    cornerGrip.setBounds (getWidth() - 16, getHeight() - 16, 16, 16);

    // A host may force any size; only the stored scale is kept within the limits.
    audioProcessor.guiScale.exchange (juce::jlimit (minimumScale, maximumScale, scale));
}
