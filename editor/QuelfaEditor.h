#pragma once

#include "QuelfaContent.h"
#include "QuelfaProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The bottom-right drag handle that scales the window. */
class CornerGrip : public juce::ResizableCornerComponent
{
public:
    using juce::ResizableCornerComponent::ResizableCornerComponent;

    void paint (juce::Graphics&) override;
};

/** The plug-in's window: shows the fixed-size content scaled by one transform,
    between 0.8 and 1.6 times its size at its aspect ratio, and keeps that
    scale in the processor's guiScale so a reopened window comes back at it.
    Message thread only. */
class QuelfaEditor : public juce::AudioProcessorEditor
{
public:
    explicit QuelfaEditor (QuelfaProcessor&);
    ~QuelfaEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Applies the current panel state's limits and sizes the window from guiScale. */
    void updateSizeLimits();

private:
    int contentBaseWidth() const noexcept;

    QuelfaProcessor& audioProcessor;
    QuelfaContent content;
    juce::ComponentBoundsConstrainer constrainer;
    CornerGrip cornerGrip;
    juce::TooltipWindow tooltipWindow { this }; // the controls carry tooltips; this shows them

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuelfaEditor)
};
