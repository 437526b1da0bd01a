#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <memory>

/** Parses text that may be damaged or hostile (a host's state block, a preset
    file from another machine) and gives an element only for a whole document.

    JUCE's parser needs help with three kinds of text: it steps over the end of
    the text after a broken UTF-8 sequence, it takes a document cut off inside
    the root's opening tag for a complete one, and it recurses once per level
    of nesting. None of our documents nests more than two levels. */
inline std::unique_ptr<juce::XmlElement> parseWholeXmlDocument (const juce::String& text)
{
    constexpr int deepestNesting = 16;
    const auto* utf8 = text.toRawUTF8();

    if (! juce::CharPointer_UTF8::isValidString (utf8, (int) std::strlen (utf8)))
        return {};

    if (! text.trimEnd().endsWithChar ('>'))
        return {};

    auto depth = 0;

    for (auto c = text.getCharPointer(); ! c.isEmpty(); ++c)
    {
        const auto next = c[1];

        if (*c == '<' && next != '/' && next != '?' && next != '!' && ++depth > deepestNesting)
            return {};

        if ((*c == '<' && next == '/') || (*c == '/' && next == '>'))
            --depth;
    }

    return juce::parseXML (text);
}
