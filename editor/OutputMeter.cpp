/*
 * Draws the output section: a caption with the gain read-out, two channel level bars, and the
 * thumb of a fader whose look-and-feel paints nothing and which lies over the bars. The fader is
 * bound to the "outputgain" parameter when it exists. Levels come from the processor's
 * outputLevels atomics, read on each paint, and the timer repaints often enough for the bars to
 * move.
 */
#include "OutputMeter.h"

#include "Palette.h"

#include <cmath>

OutputMeter::OutputMeter (QuelfaProcessor& processorToShow)
    : processor (processorToShow)
{
    fader.setSliderStyle (juce::Slider::LinearHorizontal);
    fader.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    fader.setLookAndFeel (&faderLook);
    fader.setName ("Output Gain");
    fader.setTooltip ("Output level. Double-click to reset to 0 dB. The minimum position mutes.");
    fader.onValueChange = [this]
    { repaint(); };
    addAndMakeVisible (fader);

    // If the parameter is missing, the fader stays unbound.
    if (processor.parameters.getParameter ("outputgain") != nullptr)
        faderAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.parameters, "outputgain", fader);

    fader.setDoubleClickReturnValue (true, 0.0);
    // 41 ms gives about 24 repaints a second; the levels change without sending any notice, so
    // polling is the only way to redraw them.
    startTimer (41);
}

OutputMeter::~OutputMeter()
{
    fader.setLookAndFeel (nullptr);
}

void OutputMeter::resized()
{
    // The fader's 26-pixel band starts under the 14-pixel caption, level with the thumb that paint
    // draws.
    fader.setBounds (0, 14, getWidth(), 26);
}

void OutputMeter::timerCallback()
{
    repaint();
}

juce::String OutputMeter::formatGain (float gainDb)
{
    // Everything at or below −59.95 reads as "-inf dB".
    if (gainDb <= -59.95f)
        return "-inf dB";

    // Values within ±0.05 show as 0.0, so there is no "-0.0"; a sign appears only above 0.05: 3.04
    // gives "+3.0 dB" and −0.03 gives "0.0 dB".
    const auto shown = std::abs (gainDb) < 0.05f ? 0.0f : gainDb;
    return juce::String (gainDb > 0.05f ? "+" : "") + juce::String (shown, 1) + " dB";
}

void OutputMeter::paint (juce::Graphics& g)
{
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();

    const auto captionH = std::min (h, 14.0f);
    const auto captionW = std::min (w, 47.0f);
    g.setFont (makeUiFont (12.0f));
    g.setColour (Palette::textMuted);
    g.drawText ("OUTPUT", juce::Rectangle<float> (0.0f, 0.0f, captionW, captionH), juce::Justification::centredLeft, true);
    g.setColour (Palette::textPrimary);
    g.drawText (formatGain ((float)fader.getValue()), juce::Rectangle<float> (captionW, 0.0f, w - captionW, captionH),
                juce::Justification::centredRight, true);

    auto y = captionH;
    auto remaining = h - captionH;

    for (int channel = 0; channel < 2; ++channel)
    {
        // Each bar is 9 high with a 4-pixel gap, and both are cut to what height remains, so
        // nothing goes negative on a short meter.
        const auto barH = std::min (remaining, 9.0f);
        remaining -= barH;
        const auto gap = std::min (remaining, 4.0f);
        remaining -= gap;

        const juce::Rectangle<float> bar (0.0f, y, w, barH);
        g.setColour (Palette::well);
        g.fillRoundedRectangle (bar, 4.5f);
        g.setColour (Palette::outline);
        g.drawRoundedRectangle (bar, 4.5f, 1.0f);

        const auto level = processor.outputLevels[channel].load();
        // A linear level becomes dB with a floor of −60, and −60 to 0 maps to an empty-to-full
        // bar: a level of 0.5 is about −6 dB, which fills about 0.9.
        const auto levelDb = level > 0.0f ? std::max (20.0f * std::log10 (level), -60.0f) : -60.0f;
        const auto fill = juce::jlimit (0.0f, 1.0f, (levelDb + 60.0f) / 60.0f);

        // Fills under 1 % are skipped; levels above 0 dB fill the whole bar in the over colour.
        if (fill > 0.01f)
        {
            g.setColour (levelDb > 0.0f ? Palette::meterOver : Palette::accent);
            g.fillRoundedRectangle (juce::Rectangle<float> (0.0f, y, std::max (w * fill, 0.0f), barH), 4.5f);
        }

        y += barH + gap;
    }

    const auto trackLength = w - 4.0f; // the fader's thumb radius of 2 at each end
    const auto zeroX = (float)(int)((float)fader.valueToProportionOfLength (0.0) * trackLength + 2.0f);
    g.setColour (Palette::textMuted.withAlpha ((juce::uint8)0x73));
    g.fillRect (zeroX, 14.0f, 1.0f, 24.0f);

    // The thumb rests on a well-coloured backing one pixel wider on each side, so it stands out
    // from a filled bar.
    const auto thumbX = (float)fader.valueToProportionOfLength (fader.getValue()) * trackLength;
    g.setColour (Palette::well);
    g.fillRoundedRectangle (thumbX - 1.0f, 13.0f, 6.0f, 27.0f, 2.0f);
    g.setColour (fader.isMouseOverOrDragging() ? Palette::accent : Palette::textPrimary);
    g.fillRoundedRectangle (thumbX, 14.0f, 4.0f, 25.0f, 1.5f);
}
