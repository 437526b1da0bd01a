/*
 * Paints the drum-type toggle tabs and holds the tab texts and ids. paintButton fills and outlines
 * a rounded box, then splits its interior into a square icon area above a label row.
 * drawSourceIcon picks the drawing from sourceIndex and calls the static drawDrumIcon for the
 * cylinder-shaped drums, in whatever colour paintButton has already set.
 */
#include "SourceTab.h"

#include "Palette.h"

#include <cmath>

const juce::StringArray sourceTabNames{"KICK", "SNARE", "SNARE BTM", "TOMS"};
const int sourceTabIds[4] = {0, 1, 2, 3};

SourceTab::SourceTab (const juce::String& buttonText, int sourceIndexToDraw)
    : juce::Button (buttonText), sourceIndex (sourceIndexToDraw)
{
    setClickingTogglesState (true);
}

void SourceTab::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    // One pixel less than the component and placed at 0.5, so the 1-pixel outline falls on pixel
    // centres; clamped so a zero-size tab gives an empty box.
    const auto boxW = (float)std::max (getWidth() - 1, 0);
    const auto boxH = (float)std::max (getHeight() - 1, 0);
    const juce::Rectangle<float> box (0.5f, 0.5f, boxW, boxH);
    const auto on = getToggleState();

    g.setColour (on ? Palette::onFill : Palette::panel.brighter (shouldDrawButtonAsHighlighted ? 0.12f : 0.0f));
    g.fillRoundedRectangle (box, 8.0f);
    g.setColour (on ? Palette::accent : Palette::outline);
    g.drawRoundedRectangle (box, 8.0f, 1.0f);

    constexpr float inset = 7.5f; // the box's 0.5 plus 7 inside it
    const auto innerW = std::max (boxW - 14.0f, 0.0f);
    const auto innerH = std::max (boxH - 14.0f, 0.0f);
    // Worked example for a 60 x 60 tab: box 59, inner 45 x 45, label 11, gap 3, icon area 31, so a
    // 31-pixel icon square at (14.5, 7.5) and the label at y 41.5. On very short tabs the label
    // keeps its height first and the icon shrinks to nothing.
    const auto labelH = std::min (innerH, 11.0f);
    const auto gap = std::min (innerH - labelH, 3.0f);
    const auto iconAreaH = innerH - labelH - gap;
    const auto iconSide = std::min (iconAreaH, innerW);

    g.setColour (on ? Palette::accent : Palette::textSecondary);
    drawSourceIcon (g, {inset + (innerW - iconSide) / 2.0f, inset + (iconAreaH - iconSide) / 2.0f, iconSide, iconSide});

    g.setFont (makeUiFont (10.0f));
    g.drawText (getButtonText(), juce::Rectangle<float> (inset, inset + innerH - labelH, innerW, labelH), juce::Justification::centred, true);
}

void SourceTab::drawSourceIcon (juce::Graphics& g, juce::Rectangle<float> box) const
{
    const auto x = box.getX(), y = box.getY(), w = box.getWidth(), h = box.getHeight();
    const auto thickness = std::max (0.055f * h, 1.2f);

    switch (sourceIndex)
    {
    case 0:
    {
        // A bass drum seen from the front: shell and head ring.
        juce::Path rings;
        rings.addEllipse (box);
        // The inner ring is inset by a third on each side; it uses w for the vertical inset too,
        // which equals h because paintButton passes a square.
        rings.addEllipse (x + 0.33f * w, y + 0.33f * w, std::max (w - 0.66f * w, 0.0f), std::max (h - 0.66f * w, 0.0f));
        g.strokePath (rings, juce::PathStrokeType (thickness));
        break;
    }
    case 1:
        drawDrumIcon (g, {x, y + 0.06f * h, w, h - 0.12f * h}, false, thickness);
        break;
    case 2:
        drawDrumIcon (g, {x, y + 0.06f * h, w, h - 0.12f * h}, true, thickness);
        break;
    // Index 3 and any other value draw the toms: a smaller drum lower left and a larger one on the
    // right.
    default:
        drawDrumIcon (g, {x, y + 0.22f * h, 0.42f * w, 0.78f * h}, false, 0.9f * thickness);
        drawDrumIcon (g, {x + 0.5f * w, y + 0.04f * h, 0.5f * w, 0.96f * h}, false, thickness);
        break;
    }
}

void SourceTab::drawDrumIcon (juce::Graphics& g, juce::Rectangle<float> box, bool wires, float thickness)
{
    const auto x = box.getX(), y = box.getY(), w = box.getWidth(), h = box.getHeight();
    const auto rimH = 0.4f * h;
    const auto rx = w / 2.0f;
    const auto ry = rimH / 2.0f;
    const auto cx = x + rx;
    const auto yTop = y + ry;
    const auto yBottom = y + h - ry;

    juce::Path shell;
    shell.addEllipse (x, y, w, std::max (rimH, 0.0f));
    shell.startNewSubPath (x, yTop);
    shell.lineTo (x, yBottom);
    shell.startNewSubPath (x + w, yTop);
    shell.lineTo (x + w, yBottom);
    shell.startNewSubPath (x + w, yBottom);
    // The arc runs from 3 o'clock through 6 to 9 o'clock (JUCE angles run clockwise from 12), so
    // only the front half of the bottom rim shows; it begins at the point where the sub-path was
    // just started.
    shell.addCentredArc (cx, yBottom, rx, ry, 0.0f, 0.5f * juce::MathConstants<float>::pi, 1.5f * juce::MathConstants<float>::pi, false);
    g.strokePath (shell, juce::PathStrokeType (thickness));

    if (! wires)
        return;

    // Chords of the bottom rim at a quarter, half and three quarters of its height.
    juce::Path wirePath;

    for (int i = 1; i <= 3; ++i)
    {
        const auto f = 0.25f * (float)i;
        const auto yy = (y + h - rimH) + rimH * f;
        const auto u = 2.0f * f - 1.0f;
        // Half-width of the ellipse chord at that height (u is -0.5, 0, 0.5), shortened by 8
        // percent so the wires stay inside the shell; at u = 0.5 it is 0.866 x 0.92 x rx.
        const auto half = std::sqrt (std::max (1.0f - u * u, 0.0f)) * rx * 0.92f;
        wirePath.startNewSubPath (cx - half, yy);
        wirePath.lineTo (cx + half, yy);
    }

    g.strokePath (wirePath, juce::PathStrokeType (0.75f * thickness));
}
