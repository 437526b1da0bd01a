#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** One drum-type tab: a rounded box with a line-drawn drum and its name. */
class SourceTab : public juce::Button
{
public:
    SourceTab (const juce::String& buttonText, int sourceIndexToDraw);
    ~SourceTab() override = default;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** Draws this tab's drum in the current colour. */
    void drawSourceIcon (juce::Graphics&, juce::Rectangle<float> box) const;

    /** Strokes one drum shell in the current colour, with snare wires when asked. */
    static void drawDrumIcon (juce::Graphics&, juce::Rectangle<float> box, bool wires, float thickness);

    /** 0 kick, 1 snare top, 2 snare bottom, 3 toms. */
    const int sourceIndex;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SourceTab)
};

/** The tab texts and the source each tab selects, in tab order. */
extern const juce::StringArray sourceTabNames;
extern const int sourceTabIds[4];
