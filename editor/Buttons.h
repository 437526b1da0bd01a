#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The rounded on/off switch of the right column and the gate panel; always toggles. */
class ToggleChip : public juce::Button
{
public:
    explicit ToggleChip (juce::String buttonText);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

/** The flatter toolbar button; toggles on click only when built to. */
class BarButton : public juce::Button
{
public:
    BarButton (juce::String buttonText, bool togglesOnClick);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};
