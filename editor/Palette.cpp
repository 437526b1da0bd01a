#include "Palette.h"

juce::Font makePlainFont (float height, int styleFlags)
{
    // The height-and-style constructor picks the default sans-serif face; one
    // given an empty typeface name gets an unnamed face and drops the style.
    return juce::Font (height, styleFlags);
}

juce::Font makeUiFont (float height)
{
    auto font = makePlainFont (height, juce::Font::bold);
    font.setHorizontalScale (0.9f);
    font.setExtraKerningFactor (0.07f);
    return font;
}
