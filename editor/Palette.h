#pragma once

#include <juce_graphics/juce_graphics.h>

/** The editor's fourteen colours; everything it draws takes one of these. */
namespace Palette
{
inline const juce::Colour background{0xff1b1c16};
inline const juce::Colour well{0xff0a0c09};
inline const juce::Colour track{0xff121310};
inline const juce::Colour panel{0xff24261f};
inline const juce::Colour outline{0xff33352d};
inline const juce::Colour onFill{0xff3a2512};
inline const juce::Colour accent{0xfff28b30};
inline const juce::Colour textSecondary{0xff9a9488};
inline const juce::Colour textPrimary{0xffd8d1c0};
inline const juce::Colour textMuted{0xff6f6a60};
inline const juce::Colour kept{0xff8d9a7e};
inline const juce::Colour removed{0xffc85134};
inline const juce::Colour meterOver{0xffe36851};
inline const juce::Colour warning{0xffc9683f};
} // namespace Palette

/** The default sans-serif face at this height and style, unscaled and untracked:
    numbers, captions and status texts. */
juce::Font makePlainFont (float height, int styleFlags = juce::Font::plain);

/** Bold, narrowed to 90 % and tracked by 7 % of the height: labels, titles and
    button texts. */
juce::Font makeUiFont (float height);
