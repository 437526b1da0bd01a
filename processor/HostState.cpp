#include "QuelfaProcessor.h"

#include "WholeXmlDocument.h"

#include <cmath>

namespace
{
constexpr int stateLayout = 7;
constexpr juce::uint32 binaryXmlMagic = 0x21324356; // "VC2!"
const juce::Identifier slotType ("SLOT");
const juce::Identifier paramType ("PARAM");
const juce::Identifier idProperty ("id");
const juce::Identifier valueProperty ("value");

/** The XML of a block in JUCE's binary form (magic, text length, text, zero
    byte), read as AudioProcessor::getXmlFromBinary reads it but refusing
    text that is not one whole document. A length beyond the data reads what
    is there. */
std::unique_ptr<juce::XmlElement> readBinaryXml (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != binaryXmlMagic)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    const auto textLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (textLength <= 0)
        return {};

    return parseWholeXmlDocument (juce::String::fromUTF8 (bytes + 8, juce::jmin (sizeInBytes - 8, textLength)));
}

/** Text that is not a number reads as 0, and so does "nan", which no clamp would catch. */
double readNumber (const juce::var& value)
{
    const auto number = (double) value;
    return std::isnan (number) ? 0.0 : number;
}
} // namespace

void QuelfaProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();

    state.setProperty ("layout", stateLayout, nullptr);
    state.setProperty ("gateControlsVersion", 1, nullptr);
    state.setProperty ("source", currentSource.load(), nullptr);
    state.setProperty ("guiScale", (double) guiScale.load(), nullptr);
    state.setProperty ("gateExpanded", gateExpanded.load(), nullptr);
    state.setProperty ("slot", activeSlot, nullptr);
    state.setProperty ("preset", currentPresetName, nullptr);

    if (storedSlot.isValid())
        state.appendChild (storedSlot.createCopy(), nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void QuelfaProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = readBinaryXml (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);

    if ((int) tree.getProperty ("layout", 0) != stateLayout)
        return;

    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr)
            continue;

        auto child = tree.getChildWithProperty (idProperty, ranged->paramID);

        if (! child.isValid())
        {
            juce::ValueTree param (paramType);
            param.setProperty (idProperty, ranged->paramID, nullptr);
            param.setProperty (valueProperty, (double) ranged->convertFrom0to1 (ranged->getDefaultValue()), nullptr);
            tree.appendChild (param, nullptr);
        }
        else if (std::isnan ((double) child.getProperty (valueProperty)))
        {
            // The parameter's range clamps every other stored number, but not NaN.
            child.setProperty (valueProperty, 0.0, nullptr);
        }
    }

    gateExpanded.exchange ((bool) tree.getProperty ("gateExpanded", false));

    if (tree.hasProperty ("source"))
        currentSource.exchange (clampSource ((int) tree.getProperty ("source")));

    if (tree.hasProperty ("guiScale"))
        guiScale.exchange (juce::jlimit (0.8f, 1.6f, (float) readNumber (tree.getProperty ("guiScale"))));

    activeSlot = juce::jlimit (0, 1, (int) tree.getProperty ("slot", 0));
    currentPresetName = tree.getProperty ("preset", "Default").toString();

    const auto slot = tree.getChildWithName (slotType);
    storedSlot = slot.isValid() ? slot.createCopy() : juce::ValueTree();
    tree.removeChild (slot, nullptr);

    parameters.replaceState (tree);
}
