/*
 * Implements a rotary control whose slider takes all mouse input but draws nothing, because its
 * look-and-feel's rotary drawing is empty, while the knob paints the dial, label and value from
 * the slider's value. The constructor sets up the slider and binds it to a parameter through a
 * SliderAttachment, and any value change repaints the knob. attachToParameter can later rebind the
 * same slider to another parameter, taking the unit text from that parameter. paint has a large
 * layout, with the text inside the dial, and a small one, with a label strip above the ring and
 * the value and caption below it.
 */
#include "Knob.h"

#include "Palette.h"

#include <cmath>

namespace quelfa
{

Knob::Knob (juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterIdToUse, juce::String labelText, bool isLarge)
    : large (isLarge), label (std::move (labelText))
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The same angles drawDial uses, so a drag moves the value along the arc that is drawn;
    // stopping at the ends keeps the value from wrapping from the maximum to the minimum.
    slider.setRotaryParameters (startAngle, endAngle, true);
    slider.setLookAndFeel (&sliderLookAndFeel);
    addAndMakeVisible (slider);
    // The knob, not the slider, draws the value, so every change repaints it, including changes
    // the attachment pushes in from the parameter.
    slider.onValueChange = [this]
    { repaint(); };

    attachToParameter (parameters, parameterIdToUse);
    slider.setName (label);
}

Knob::~Knob()
{
    // Drops the slider's pointer to the member look-and-feel before the members are torn down.
    slider.setLookAndFeel (nullptr);
    attachment.reset();
}

void Knob::attachToParameter (juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterIdToUse)
{
    // The old attachment goes first; otherwise it would keep writing the slider's moves to the
    // previous parameter.
    attachment.reset();
    parameterId = parameterIdToUse;

    // With an unknown ID the knob stays unbound, and the unit text keeps whatever the previous
    // parameter set.
    if (auto* parameter = parameters.getParameter (parameterId))
    {
        unit = parameter->getLabel();
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, parameterId, slider);
    }

    repaint();
}

void Knob::setLabel (juce::String newLabel)
{
    label = std::move (newLabel);
    slider.setName (label);
    repaint();
}

void Knob::setCaption (juce::String newCaption)
{
    caption = std::move (newCaption);
    repaint();
}

void Knob::setMinimumText (juce::String newMinimumText)
{
    minimumText = std::move (newMinimumText);
    repaint();
}

juce::String Knob::getValueText() const
{
    const auto value = slider.getValue();

    // The small tolerance absorbs floating-point error at the bottom of the range, so a value of
    // 0.00005 on a range starting at 0 still shows the minimum text.
    if (minimumText.isNotEmpty() && value <= slider.getMinimum() + 0.0001)
        return minimumText;

    // Values of magnitude 10 or more are rounded to whole numbers and smaller ones keep one
    // decimal: 12.6 becomes "13" and 3.14 becomes "3.1", and then " ms" is added if the unit is
    // "ms".
    const auto number = std::abs (value) >= 10.0 ? juce::String (juce::roundToInt (value))
                                                 : juce::String (value, 1);
    return unit.isEmpty() ? number : number + " " + unit;
}

void Knob::resized()
{
    // The slider covers the whole knob, so a drag anywhere on it turns the value.
    slider.setBounds (getLocalBounds());
}

void Knob::paint (juce::Graphics& g)
{
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();

    if (large)
    {
        const auto cx = w / 2.0f;
        const auto cy = h / 2.0f;
        // The radius leaves half the 10-pixel stroke inside the bounds: at 200 × 200 the radius is
        // 95, so the ring's outer edge sits exactly at 100.
        drawDial (g, cx, cy, (std::min (h, w) - 10.0f) / 2.0f, 10.0f);

        g.setColour (Palette::textSecondary);
        g.setFont (makeUiFont (17.0f));
        g.drawText (label.toUpperCase(), juce::Rectangle<float> (0.0f, cy - 40.0f, w, 20.0f), juce::Justification::centred, true);

        g.setColour (Palette::textPrimary);
        g.setFont (makePlainFont (34.0f, juce::Font::bold));
        g.drawText (getValueText(), juce::Rectangle<float> (0.0f, cy - 8.0f, w, 42.0f), juce::Justification::centred, true);
        return;
    }

    // The label strip is at most 20 high and shrinks with the knob.
    const auto stripH = std::min (h, 20.0f);
    const auto narrowed = labelRightInset > 0.0f;
    g.setColour (Palette::textSecondary);
    g.setFont (makeUiFont (narrowed ? 12.0f : 14.0f));
    // Narrowed a little before it is cut short, as the chips' labels are.
    g.drawFittedText (label.toUpperCase(), juce::Rectangle<float> (0.0f, 0.0f, std::max (w - labelRightInset, 0.0f), stripH).toNearestInt(),
                      narrowed ? juce::Justification::centredLeft : juce::Justification::centred, 1, 0.8f);

    // 34 stays free under the ring for the value and the caption.
    const auto ringArea = std::max (h - stripH - 34.0f, 0.0f);
    constexpr float trackThickness = 6.0f;
    // The ring is centred in the space between the strip and the bottom 34, and the stroke is
    // fitted inside it: at 126 × 200 the strip is 20 high, the ring area is 146 and the radius is
    // (126 − 6) / 2 = 60.
    drawDial (g, w / 2.0f, stripH + ringArea / 2.0f, (std::min (ringArea, w) - trackThickness) / 2.0f, trackThickness);

    // The value takes up to 18 of the bottom 34 and the caption takes the rest; both shrink when
    // the knob is shorter than the strip plus 34.
    const auto rest = std::min (h - stripH, 34.0f);
    const auto valueTop = h - rest;
    const auto valueHeight = std::min (rest, 18.0f);
    g.setColour (Palette::textPrimary);
    g.setFont (makePlainFont (15.0f));
    g.drawText (getValueText(), juce::Rectangle<float> (0.0f, valueTop, w, valueHeight), juce::Justification::centred, true);

    g.setColour (Palette::textMuted);
    g.setFont (makePlainFont (11.0f));
    g.drawText (caption, juce::Rectangle<float> (0.0f, valueTop + valueHeight, w, rest - valueHeight), juce::Justification::centred, true);
}

void Knob::drawDial (juce::Graphics& g, float cx, float cy, float radius, float trackThickness)
{
    // The body's diameter is 1.68 times the arc radius, so its edge lies at 0.84 of the radius,
    // inside the track.
    const auto body = 1.68f * radius;
    const juce::Rectangle<float> bodyBox (cx - body / 2.0f, cy - body / 2.0f, body, body);
    g.setColour (Palette::well);
    g.fillEllipse (bodyBox);
    g.setColour (Palette::outline);
    g.drawEllipse (bodyBox, 1.0f);

    const juce::PathStrokeType arcStroke (trackThickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path trackArc;
    trackArc.addCentredArc (cx, cy, radius, radius, 0.0f, startAngle, endAngle, true);
    g.setColour (Palette::track);
    g.strokePath (trackArc, arcStroke);

    // The proportion passes through the slider's range and skew, so the arc follows the slider's
    // own mapping rather than the raw value.
    const auto proportion = (float)slider.valueToProportionOfLength (slider.getValue());
    const auto angle = startAngle + proportion * (endAngle - startAngle);

    juce::Path valueArc;
    valueArc.addCentredArc (cx, cy, radius, radius, 0.0f, startAngle, angle, true);
    g.setColour (Palette::accent);
    g.strokePath (valueArc, arcStroke);

    juce::Path pointer;
    pointer.startNewSubPath (cx, cy);
    // Angles run clockwise from twelve o'clock, hence sin for x and −cos for y; at proportion 0.5
    // the angle is 1.25π + 0.5 × 1.5π = 2π, and the pointer points straight up to 0.72 of the
    // radius.
    pointer.lineTo (cx + std::sin (angle) * 0.72f * radius, cy - std::cos (angle) * 0.72f * radius);
    g.setColour (Palette::textPrimary);
    g.strokePath (pointer, juce::PathStrokeType (large ? 4.0f : 3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

} // namespace quelfa
