#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** XML that comes from outside (a host's project, a shared preset file).
    JUCE's XML reader assumes valid UTF-8 and can loop for ever on text that
    is not; a processing instruction inside an element or a self-referring
    entity hangs or overflows its stack. The text is checked first: malformed
    UTF-8, a document type, an instruction beyond the XML declaration, text cut
    off before the end of the root or nesting deeper than ours gives
    nullptr, as text that does not parse does. */
namespace UntrustedXml
{
/** The element of a state block in JUCE's binary XML format (magic, length,
    text), read as juce::AudioProcessor::getXmlFromBinary reads it. */
std::unique_ptr<juce::XmlElement> parseStateBlock (const void* data, int sizeInBytes);

/** The document element of a UTF-8 file (a byte-order mark is allowed). No
    external entity is resolved, so the file cannot pull in other files. */
std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file);
} // namespace UntrustedXml
