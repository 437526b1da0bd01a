#include "QuelfaProcessor.h"

#include "PlatformFolders.h"
#include "UntrustedXml.h"

#include <cmath>

namespace
{
const juce::Identifier slotType ("SLOT");
const juce::String presetExtension (".quelfa");

template <typename Function>
void forEachParameterWithId (const juce::AudioProcessor& processor, Function&& function)
{
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            function (*withId);
}

/** Sets a parameter as one host gesture, so the host records it as automation. */
void setAsGesture (juce::AudioProcessorParameter& parameter, float normalisedValue)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalisedValue);
    parameter.endChangeGesture();
}

/** A name that would leave the preset folder is refused. */
bool isPlainPresetName (const juce::String& name)
{
    return name != "." && name != ".." && ! name.containsAnyOf ("/\\");
}

/** The file of a preset. getChildFile would take a name that starts with '~'
    for a path from a home folder, so the file name is appended as it is. */
juce::File presetFile (const juce::File& folder, const juce::String& name)
{
    return juce::File (juce::File::addTrailingSeparator (folder.getFullPathName()) + name + presetExtension);
}
} // namespace

juce::ValueTree QuelfaProcessor::createSlotState() const
{
    juce::ValueTree slot (slotType);

    forEachParameterWithId (*this, [&slot] (juce::AudioProcessorParameterWithID& parameter)
                            { slot.setProperty (parameter.paramID, (double) parameter.getValue(), nullptr); });

    return slot;
}

void QuelfaProcessor::applySlotState (const juce::ValueTree& slot)
{
    if (! slot.isValid())
        return;

    forEachParameterWithId (*this, [&slot] (juce::AudioProcessorParameterWithID& parameter)
                            {
                                auto value = parameter.getDefaultValue();

                                if (const auto* stored = slot.getPropertyPointer (parameter.paramID))
                                {
                                    // "nan" reads as 0 like any text that is not a number; a switch
                                    // would keep a value outside 0..1 as it is.
                                    const auto number = (double) *stored;
                                    value = std::isnan (number) ? 0.0f : (float) juce::jlimit (0.0, 1.0, number);
                                }

                                setAsGesture (parameter, value);
                            });
}

juce::File QuelfaProcessor::getPresetFolder() const
{
    auto base = PlatformFolders::roamingAppData();

    // Without a per-user data folder the presets live under the home folder.
    if (base.getFullPathName().isEmpty())
        base = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    const auto folder = base.getChildFile ("Kestrelune").getChildFile ("Quelfa").getChildFile ("Presets");

    if (! PlatformFolders::exists (folder))
        folder.createDirectory();

    return folder;
}

bool QuelfaProcessor::savePreset (const juce::String& name)
{
    // Trimmed after cleaning, as cleaning can leave spaces at the ends ("Kick :").
    const auto legal = juce::File::createLegalFileName (name).trim();

    // Every name saved must load again.
    if (legal.isEmpty() || ! isPlainPresetName (legal))
        return false;

    const auto xml = createSlotState().createXml();
    const auto file = presetFile (getPresetFolder(), legal);

    if (xml == nullptr || ! xml->writeTo (file))
        return false;

    setPresetName (legal);
    return true;
}

bool QuelfaProcessor::loadPreset (const juce::String& name)
{
    if (! isPlainPresetName (name))
        return false;

    const auto folder = getPresetFolder();
    const auto file = presetFile (folder, name);

    if (! file.isAChildOf (folder))
        return false;

    const auto xml = UntrustedXml::parseFile (file);

    if (xml == nullptr)
        return false;

    undoManager.beginNewTransaction (name);
    applySlotState (juce::ValueTree::fromXml (*xml));
    setPresetName (name);
    return true;
}

juce::StringArray QuelfaProcessor::getPresetNames() const
{
    juce::StringArray names;

    for (const auto& file : getPresetFolder().findChildFiles (juce::File::findFiles, false, "*" + presetExtension))
    {
        const auto path = file.getFullPathName();
        const auto separator = path.lastIndexOfChar (juce::File::getSeparatorChar());
        const auto dot = path.lastIndexOfChar ('.');
        names.add (dot > separator + 1 ? path.substring (separator + 1, dot) : path.substring (separator + 1));
    }

    names.sortNatural();
    return names;
}

void QuelfaProcessor::resetToDefaults()
{
    undoManager.beginNewTransaction ("Default");

    forEachParameterWithId (*this, [] (juce::AudioProcessorParameterWithID& parameter)
                            { setAsGesture (parameter, parameter.getDefaultValue()); });

    setPresetName ("Default");
}

void QuelfaProcessor::copySlot()
{
    setStoredSlot (createSlotState());
}

void QuelfaProcessor::selectSlot (int index)
{
    const auto slot = juce::jlimit (0, 1, index);

    if (slot == activeSlot)
        return;

    undoManager.beginNewTransaction (slot == 0 ? "A" : "B");
    auto live = createSlotState();

    applySlotState (getStoredSlot());
    setStoredSlot (live);
    activeSlot = slot;
}
