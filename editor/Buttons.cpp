#include "Buttons.h"

#include "Palette.h"

namespace
{
struct BoxStyle
{
    float cornerSize;
    float offShade;
    float disabledAlpha;
    float textSize;
};

// Texts keep this far from the outline on either side.
constexpr int textMargin = 4;

/** Draws the box and sets the colour and font for the text; returns the box. */
juce::Rectangle<float> paintBox (juce::Graphics& g, juce::Button& button, const BoxStyle& style)
{
    const juce::Rectangle<float> box (0.5f, 0.5f, (float)std::max (button.getWidth() - 1, 0), (float)std::max (button.getHeight() - 1, 0));
    const auto on = button.getToggleState();
    const auto alpha = button.isEnabled() ? 1.0f : style.disabledAlpha;

    g.setColour ((on ? Palette::onFill : Palette::panel.brighter (style.offShade)).withMultipliedAlpha (alpha));
    g.fillRoundedRectangle (box, style.cornerSize);

    g.setColour ((on ? Palette::accent : Palette::outline).withMultipliedAlpha (alpha));
    g.drawRoundedRectangle (box, style.cornerSize, 1.0f);

    g.setColour ((on ? Palette::accent : Palette::textSecondary).withMultipliedAlpha (alpha));
    g.setFont (makeUiFont (style.textSize));
    return box;
}
} // namespace

ToggleChip::ToggleChip (juce::String buttonText)
    : juce::Button (std::move (buttonText))
{
    setClickingTogglesState (true);
}

void ToggleChip::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    paintBox (g, *this, {8.0f, shouldDrawButtonAsHighlighted ? 0.12f : 0.0f, 0.35f, 15.0f});

    // Linux's default sans-serif runs wider than the face the layout was drawn
    // for: a label that does not fit is narrowed a little before it is cut short.
    g.drawFittedText (getButtonText(), getLocalBounds().reduced (textMargin, 0), juce::Justification::centred, 1, 0.8f);
}

BarButton::BarButton (juce::String buttonText, bool togglesOnClick)
    : juce::Button (std::move (buttonText))
{
    if (togglesOnClick)
        setClickingTogglesState (true);
}

void BarButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto shade = shouldDrawButtonAsDown ? 0.2f : (shouldDrawButtonAsHighlighted ? 0.1f : 0.0f);
    const auto box = paintBox (g, *this, {5.0f, shade, 0.3f, 12.0f});

    // A long preset name keeps its letters and ends in an ellipsis.
    g.drawText (getButtonText(), box.reduced ((float) textMargin, 0.0f), juce::Justification::centred, true);
}
