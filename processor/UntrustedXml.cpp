#include "UntrustedXml.h"

#include <cstring>
#include <limits>
#include <string_view>

namespace
{
constexpr juce::uint32 stateBlockMagic = 0x21324356; // "VC2!"

/** JUCE's reader loops for ever on a processing instruction followed by text
    inside an element, and recurses without end on an entity of a document type
    declaration that names itself. Our formats hold no document type and no
    processing instruction but the XML declaration. */
bool usesMoreThanOurFormats (std::string_view text)
{
    if (text.find ("<!DOCTYPE") != std::string_view::npos)
        return true;

    auto instruction = text.find ("<?");

    if (instruction != std::string_view::npos && instruction == text.find_first_not_of (" \t\r\n"))
        instruction = text.find ("<?", instruction + 2);

    return instruction != std::string_view::npos;
}

/** JUCE's reader takes a document cut off inside the root's opening tag for a
    complete one, and recurses once per level of nesting; none of our documents
    nests more than two levels. */
bool isWholeShallowDocument (std::string_view text)
{
    constexpr int deepestNesting = 16;

    const auto last = text.find_last_not_of (" \t\r\n");
    if (last == std::string_view::npos || text[last] != '>')
        return false;

    auto depth = 0;

    for (size_t i = 0; i < text.size(); ++i)
    {
        const auto next = i + 1 < text.size() ? text[i + 1] : '\0';

        if (text[i] == '<' && next != '/' && next != '?' && next != '!' && ++depth > deepestNesting)
            return false;

        if ((text[i] == '<' && next == '/') || (text[i] == '/' && next == '>'))
            --depth;
    }

    return true;
}

std::unique_ptr<juce::XmlElement> parseUtf8 (const char* text, int numBytes)
{
    // The text ends at a zero byte, as JUCE's own reader takes it.
    if (numBytes > 0)
        if (const auto* end = static_cast<const char*> (std::memchr (text, 0, (size_t) numBytes)))
            numBytes = (int) (end - text);

    if (numBytes <= 0 || ! juce::CharPointer_UTF8::isValidString (text, numBytes)
        || usesMoreThanOurFormats ({ text, (size_t) numBytes })
        || ! isWholeShallowDocument ({ text, (size_t) numBytes }))
        return nullptr;

    return juce::parseXML (juce::String::fromUTF8 (text, numBytes));
}
} // namespace

namespace UntrustedXml
{
std::unique_ptr<juce::XmlElement> parseStateBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != stateBlockMagic)
        return nullptr;

    const auto textLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    return parseUtf8 (static_cast<const char*> (data) + 8, std::min (sizeInBytes - 8, textLength));
}

std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file)
{
    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes) || bytes.getSize() > (size_t) std::numeric_limits<int>::max())
        return nullptr;

    const auto* text = static_cast<const char*> (bytes.getData());
    auto numBytes = (int) bytes.getSize();

    if (numBytes >= 3 && juce::CharPointer_UTF8::isByteOrderMark (text))
    {
        text += 3;
        numBytes -= 3;
    }

    return parseUtf8 (text, numBytes);
}
} // namespace UntrustedXml
