/*
 * Draws a scrolling history of level before and after bleed removal, and lets the mouse set the
 * threshold parameter. A 33 ms timer copies the processor's scope ring into history, starting at
 * writeIndex, then repaints. paint draws the legend, the newest visibleCount history entries
 * right-aligned, and the threshold line with its readout. Mouse down and drag map the y position
 * back to dB with the inverse of paint's mapping and write it to the "threshold" parameter.
 */
#pragma once

#include "Palette.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <vector>

namespace quelfa
{

/** Scrolling level scope: per column the level kept and, stacked on it, the
    level removed, on a -72..0 dB scale, with the threshold line across it.
    Clicking or dragging anywhere sets the threshold.

    Copies the processor's scopeRing (entries, writeIndex, count) every 33 ms on
    the message thread without waiting for the audio thread that fills it. */
template <typename ProcessorType>
class Wavescope : public juce::Component,
                  private juce::Timer
{
public:
    static constexpr int historySize = 512;

    Wavescope (ProcessorType& processorToShow, juce::AudioProcessorValueTreeState& parameterTree)
        : processor (processorToShow), parameters (parameterTree), history ((size_t)historySize)
    {
        // Fills history before the first timer tick, so the first paint has data to draw.
        takeSnapshot();
        startTimer (33);
    }

    ~Wavescope() override = default;

    void mouseDown (const juce::MouseEvent& event) override { setThresholdFromY (event); }
    void mouseDrag (const juce::MouseEvent& event) override { setThresholdFromY (event); }

    juce::MouseCursor getMouseCursor() override { return juce::MouseCursor::UpDownResizeCursor; }

    void paint (juce::Graphics& g) override
    {
        const auto w = (float)getWidth();
        const auto h = (float)getHeight();
        const auto plotW = std::max (w - 28.0f, 0.0f);
        const auto plotH = plotHeight();
        const auto plotBottom = plotTop + plotH;

        g.setColour (Palette::track);
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, 10.0f);

        juce::Rectangle<float> legendRow (14.0f, 11.0f, std::max (w - 14.0f, 0.0f), 14.0f);
        drawLegendItem (g, legendRow, Palette::kept, "SIGNAL KEPT", 88.0f);
        drawLegendItem (g, legendRow, Palette::removed, "BLEED REMOVED", 104.0f);

        if (plotH > 4.0f)
            drawColumns (g, plotW, plotH, plotBottom);

        const auto threshold = thresholdDb();
        // -72 dB sits at the plot bottom and 0 dB at plotTop; for example, the -40 dB fallback is
        // 32/72, about 0.44 of the plot height up.
        const auto yThreshold = plotBottom - plotH * juce::jlimit (0.0f, 1.0f, (threshold + 72.0f) / 72.0f);

        g.setColour (Palette::accent);
        g.fillRect (0.0f, yThreshold - 1.0f, w, 2.0f);

        const juce::Rectangle<float> handle (6.0f, yThreshold - 8.0f, 16.0f, 16.0f);
        g.fillEllipse (handle);
        g.setColour (Palette::track);
        g.drawEllipse (handle, 3.0f);

        // The readout sits 24 pixels above the line. It is pinned 2 pixels from the top when the
        // line is near it, and otherwise kept at least 24 pixels off the bottom.
        const auto boxY = yThreshold - 24.0f < 2.0f ? 2.0f : std::min (yThreshold - 24.0f, h - 24.0f);
        const juce::Rectangle<float> readout (w - 162.0f, boxY, 150.0f, 20.0f);
        g.setColour (Palette::panel);
        g.fillRoundedRectangle (readout, 5.0f);
        g.setColour (Palette::accent);
        g.drawRoundedRectangle (readout, 5.0f, 1.0f);
        g.setFont (makePlainFont (12.0f));
        g.drawText ("THRESHOLD  " + juce::String (threshold, 1) + " dB", readout, juce::Justification::centred, true);
    }

private:
    struct LevelPair
    {
        float inputLevel = 0.0f;  // before the bleed removal
        float outputLevel = 0.0f; // kept after it
    };

    static constexpr float plotTop = 40.0f; // room for the legend

    void timerCallback() override
    {
        takeSnapshot();
        repaint();
    }

    void takeSnapshot()
    {
        auto& ring = processor.scopeRing;
        const auto writeIndex = ring.writeIndex.load (std::memory_order_acquire);
        // An out-of-range write index starts the copy at entry 0 instead of reading outside the
        // ring.
        const auto start = writeIndex >= 0 && writeIndex < historySize ? writeIndex : 0;

        for (int j = 0; j < historySize; ++j)
        {
            // Indexing modulo historySize from writeIndex puts the entry just before writeIndex
            // into history's last slot.
            const auto& entry = ring.entries[(start + j) % historySize];
            history[(size_t)j] = {entry.inputLevel.load (std::memory_order_relaxed),
                                  entry.outputLevel.load (std::memory_order_relaxed)};
        }

        visibleCount = juce::jlimit (0, historySize, (int)ring.count.load (std::memory_order_acquire));
    }

    float plotHeight() const
    {
        // Height below the 40-pixel legend band, minus a 10-pixel bottom margin, never negative.
        return std::max (std::max ((float)getHeight() - plotTop, 0.0f) - 10.0f, 0.0f);
    }

    float thresholdDb() const
    {
        const auto* raw = parameters.getRawParameterValue ("threshold");
        return raw != nullptr ? raw->load() : -40.0f;
    }

    void drawColumns (juce::Graphics& g, float plotW, float plotH, float plotBottom) const
    {
        const auto shown = std::min (historySize, visibleCount);
        const auto columnW = plotW / (float)historySize;
        const auto barW = std::max (columnW - 1.0f, 1.0f);
        // With fewer than historySize entries the columns are pushed right by emptyW; for example,
        // plotW 512 gives 1-pixel columns, and 100 entries start at x 14 + 412 = 426.
        const auto emptyW = plotW - (float)shown * columnW;

        for (int k = 0; k < shown; ++k)
        {
            const auto& pair = history[(size_t)(historySize - shown + k)];
            const auto x = 14.0f + emptyW + (float)k * columnW;
            const auto yIn = levelToProportion (pair.inputLevel) * plotH;
            const auto yOut = levelToProportion (pair.outputLevel) * plotH;

            // The removed part is stacked above the kept part, from yOut up to yIn, and is drawn
            // only when at least half a pixel tall.
            if (yIn > yOut + 0.5f)
            {
                g.setColour (Palette::removed);
                g.fillRect (x, plotBottom - yIn, barW, yIn - yOut);
            }

            if (yOut > 0.5f)
            {
                g.setColour (Palette::kept);
                g.fillRect (x, plotBottom - yOut, barW, yOut);
            }
        }
    }

    void setThresholdFromY (const juce::MouseEvent& event)
    {
        const auto plotH = plotHeight();

        // Skips plots under a pixel high, where dividing by plotH would give a meaningless value.
        if (plotH < 1.0f)
            return;

        // Inverse of paint's mapping: a click halfway up the plot gives f 0.5 and -36 dB; clicks
        // above or below the plot clamp to 0 dB or -72 dB.
        const auto f = juce::jlimit (0.0f, 1.0f, (plotTop + plotH - event.position.y) / plotH);
        const auto db = 72.0f * f - 72.0f;

        if (auto* parameter = parameters.getParameter ("threshold"))
        {
            const auto& range = parameter->getNormalisableRange();
            parameter->beginChangeGesture();
            // The value is snapped to the parameter's legal values and normalised; each click or
            // drag step reaches the host as its own begin/end gesture.
            parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (db)));
            parameter->endChangeGesture();
        }

        repaint();
    }

    /** A linear level on the -72..0 dB scale as 0..1; silence and NaN give 0. */
    static float levelToProportion (float level)
    {
        // For example, level 0.1 is -20 dB, giving 52/72, about 0.72.
        const auto db = level > 0.0f ? std::max (20.0f * std::log10 (level), -72.0f) : -72.0f;
        return juce::jlimit (0.0f, 1.0f, (db + 72.0f) / 72.0f);
    }

    static void drawLegendItem (juce::Graphics& g, juce::Rectangle<float>& row, juce::Colour swatch, const juce::String& caption, float captionWidth)
    {
        // Consumes the row from the left in place, so the next call starts after this item: a
        // 9-pixel swatch, a 6-pixel gap, the caption, then 14 pixels of spacing, each cut to the
        // width left.
        const auto left = row.getX();
        const auto swatchSpace = std::min (row.getWidth(), 9.0f);
        row.removeFromLeft (swatchSpace);
        g.setColour (swatch);
        g.fillRoundedRectangle (left + (swatchSpace - 9.0f) / 2.0f, row.getY() + (row.getHeight() - 9.0f) / 2.0f, 9.0f, 9.0f, 2.0f);

        row.removeFromLeft (std::min (row.getWidth(), 6.0f));

        g.setColour (Palette::textSecondary);
        g.setFont (makeUiFont (11.0f));
        g.drawText (caption, row.removeFromLeft (std::min (row.getWidth(), captionWidth)), juce::Justification::centredLeft, true);

        row.removeFromLeft (std::min (row.getWidth(), 14.0f));
    }

    ProcessorType& processor;
    juce::AudioProcessorValueTreeState& parameters;
    std::vector<LevelPair> history;
    int visibleCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Wavescope)
};

} // namespace quelfa
