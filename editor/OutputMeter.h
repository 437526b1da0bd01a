#pragma once

#include "QuelfaProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Output section: "OUTPUT", the gain read-out, two level bars and an invisible
    output-gain fader whose thumb the meter draws across the bars. */
class OutputMeter : public juce::Component,
                    private juce::Timer
{
public:
    explicit OutputMeter (QuelfaProcessor& processorToShow);
    ~OutputMeter() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The read-out for an output gain in dB: "-inf dB" at the bottom, a sign only above +0.05. */
    static juce::String formatGain (float gainDb);

    /** A fader whose slider draws nothing; the meter paints its thumb. */
    class TransparentFader : public juce::LookAndFeel_V4
    {
    public:
        void drawLinearSlider (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider::SliderStyle, juce::Slider&) override {}
        int getSliderThumbRadius (juce::Slider&) override { return 2; }
    };

private:
    void timerCallback() override;

    TransparentFader faderLook;
    QuelfaProcessor& processor;

public:
    juce::Slider fader;

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> faderAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputMeter)
};
