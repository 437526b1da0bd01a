#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace quelfa
{

/** Lets a slider handle the mouse while its owner draws everything. */
class InvisibleSliderLNF : public juce::LookAndFeel_V4
{
public:
    void drawRotarySlider (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider&) override {}
};

/** A rotary dial bound to one parameter: body, 270° arc, pointer, label, value
    text and an optional caption. An invisible slider covering the knob does
    the mouse handling; the knob draws from the slider's value. */
class Knob : public juce::Component
{
public:
    Knob (juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterIdToUse, juce::String labelText, bool isLarge);
    ~Knob() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Binds the knob to another parameter, releasing the old one first. */
    void attachToParameter (juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterIdToUse);

    void setLabel (juce::String newLabel);
    void setCaption (juce::String newCaption);

    /** Shown instead of the number while the value sits at the range minimum. */
    void setMinimumText (juce::String newMinimumText);

    juce::String getValueText() const;
    const juce::String& getParameterId() const noexcept { return parameterId; }

    static constexpr float startAngle = 3.926991f; // 1.25π: lower left
    static constexpr float endAngle = 8.63938f;    // 2.75π: lower right, through the top

private:
    void drawDial (juce::Graphics&, float cx, float cy, float radius, float trackThickness);

    bool large;
    InvisibleSliderLNF sliderLookAndFeel;
    juce::String label, unit, caption, minimumText, parameterId;

public:
    /** Room taken from the right of the small label strip, for a button that sits there. */
    float labelRightInset = 0.0f;
    juce::Slider slider;

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};

} // namespace quelfa
