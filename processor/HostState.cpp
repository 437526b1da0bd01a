#include "QuelfaProcessor.h"
#include "UntrustedXml.h"

#include <cmath>

namespace
{
constexpr int stateLayout = 7;
const juce::Identifier slotType ("SLOT");
const juce::Identifier paramType ("PARAM");
const juce::Identifier idProperty ("id");
const juce::Identifier valueProperty ("value");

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
    state.setProperty ("slot", activeSlot.load(), nullptr);
    state.setProperty ("preset", getPresetName(), nullptr);

    if (const auto slot = getStoredSlot(); slot.isValid())
        state.appendChild (slot, nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void QuelfaProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = UntrustedXml::parseStateBlock (data, sizeInBytes);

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
        else
        {
            // The range clamps every other stored number, but not NaN. The parameter
            // tree takes the last child with the ID, so each one is checked; one
            // without a value is left so, and the tree gives the default.
            for (auto other : tree)
                if (other.getProperty (idProperty) == ranged->paramID && other.hasProperty (valueProperty))
                    other.setProperty (valueProperty, readNumber (other.getProperty (valueProperty)), nullptr);
        }
    }

    gateExpanded.exchange ((bool) tree.getProperty ("gateExpanded", false));

    if (tree.hasProperty ("source"))
        currentSource.exchange (clampSource ((int) tree.getProperty ("source")));

    if (tree.hasProperty ("guiScale"))
        // Clamped before narrowing: a huge number does not fit a float.
        guiScale.exchange ((float) juce::jlimit (0.8, 1.6, readNumber (tree.getProperty ("guiScale"))));

    activeSlot = juce::jlimit (0, 1, (int) tree.getProperty ("slot", 0));
    setPresetName (tree.getProperty ("preset", "Default").toString());

    const auto slot = tree.getChildWithName (slotType);
    setStoredSlot (slot);
    tree.removeChild (slot, nullptr);

    parameters.replaceState (tree);
}
