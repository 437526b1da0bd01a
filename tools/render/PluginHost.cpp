/*
 * Hosts the Quelfa VST3 module through JUCE. loadPlugin checks the module and creates the
 * instance, and setChannelLayout matches its buses to the files' channel counts. selectDrum
 * changes the drum type through the plug-in's state: it reads the wrapped state, edits the PARAMS
 * element, writes the state back and reads it again to confirm. setParameter finds a parameter by
 * the number the VST3 wrapper publishes for its ID and checks the value against the parameter's
 * own range before setting it.
 */
#include "PluginHost.h"

#include <cmath>
#include <cstdlib>
#include <optional>

namespace quelfa::render
{
namespace
{
/** JUCE's VST3 host hands out the module's state wrapped: binary XML of a
    "VST3PluginState" element whose "IComponent" child holds the component's
    bytes in base64. Those bytes are the plug-in's own binary XML ("PARAMS")
    followed by data that JUCE's VST3 wrapper keeps for itself. */
struct WrappedState
{
    // The whole host-side XML, which writeState encodes again after the component text has been
    // replaced.
    std::unique_ptr<juce::XmlElement> host;
    std::unique_ptr<juce::XmlElement> plugin;
    // The bytes after the plug-in's own block, which writeState carries back unchanged.
    juce::MemoryBlock wrapperData;

    // Returns null when there is no IComponent child. readState rejects such a state, so
    // writeState can rely on the child being there.
    juce::XmlElement* componentElement() const { return host->getChildByName ("IComponent"); }
};

std::optional<WrappedState> readState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostBytes;
    instance.getStateInformation (hostBytes);

    WrappedState state;
    state.host = juce::AudioProcessor::getXmlFromBinary (hostBytes.getData(), (int) hostBytes.getSize());

    if (state.host == nullptr || state.componentElement() == nullptr)
        return {};

    juce::MemoryBlock componentBytes;

    // More than 8 bytes are needed before bytes 4 to 7 are read as the text length.
    if (! componentBytes.fromBase64Encoding (state.componentElement()->getAllSubText()) || componentBytes.getSize() <= 8)
        return {};

    state.plugin = juce::AudioProcessor::getXmlFromBinary (componentBytes.getData(), (int) componentBytes.getSize());

    if (state.plugin == nullptr || ! state.plugin->hasTagName ("PARAMS"))
        return {};

    // The plug-in's block is 8 header bytes, the text and a terminating zero.
    const auto textSize = (size_t) juce::ByteOrder::littleEndianInt (componentBytes.begin() + 4);
    // For 100 bytes of text the block is 109 bytes, and anything beyond that is the wrapper's
    // data.
    const auto blockSize = textSize + 9;

    if (blockSize < componentBytes.getSize())
        state.wrapperData.append (componentBytes.begin() + blockSize, componentBytes.getSize() - blockSize);

    return state;
}

void writeState (juce::AudioPluginInstance& instance, const WrappedState& state)
{
    juce::MemoryBlock componentBytes;
    juce::AudioProcessor::copyXmlToBinary (*state.plugin, componentBytes);
    // Rebuilt in the same order that readState split it: the plug-in XML first, then the wrapper
    // bytes.
    componentBytes.append (state.wrapperData.getData(), state.wrapperData.getSize());

    auto* component = state.componentElement();
    component->deleteAllTextElements();
    component->addTextElement (componentBytes.toBase64Encoding());

    juce::MemoryBlock hostBytes;
    juce::AudioProcessor::copyXmlToBinary (*state.host, hostBytes);
    instance.setStateInformation (hostBytes.getData(), (int) hostBytes.getSize());
}

/** JUCE's VST3 wrapper publishes each parameter under the hash of its ID with
    the top bit clear, and the hosted parameter reports that number. */
juce::String vst3ParameterId (const juce::String& id)
{
    return juce::String ((juce::uint32) id.hashCode() & 0x7fffffffu);
}

/** A plain decimal number such as 80, -24 or 0.5 (no hex, inf or nan). */
std::optional<double> parseNumber (const juce::String& text)
{
    // Only digits, signs, points and exponent letters pass, which already rejects hex prefixes,
    // inf and nan.
    if (text.isEmpty() || ! text.containsOnly ("0123456789+-.eE"))
        return {};

    const auto utf8 = text.toStdString();
    char* end = nullptr;
    const auto value = std::strtod (utf8.c_str(), &end);

    // The whole text must be consumed, so '1.2.3' fails. An overflow such as 1e999 becomes
    // infinity and also fails.
    if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
        return {};

    return value;
}

bool isSwitch (const juce::AudioProcessorParameter& parameter)
{
    // A discrete parameter with exactly two steps is treated as an on/off switch.
    return parameter.isDiscrete() && parameter.getNumSteps() == 2;
}

juce::AudioChannelSet channelSet (int channels)
{
    // A count of 0 disables a bus, 1 gives mono, and any larger count gives stereo.
    return channels == 0 ? juce::AudioChannelSet::disabled()
         : channels == 1 ? juce::AudioChannelSet::mono()
                         : juce::AudioChannelSet::stereo();
}
} // namespace

juce::File moduleBinary (const juce::File& module)
{
   #if JUCE_WINDOWS
    // JUCE 7.0.5 loads the path it is given as a DLL and does not look inside a bundle.
    const auto inside = module.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (module.getFileName());

    // A bundle folder is only unwrapped when the binary is in place inside it; otherwise the path
    // is used as given.
    if (module.isDirectory() && inside.existsAsFile())
        return inside;
   #endif

    return module;
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& module, double sampleRate,
                                                       int blockSize, juce::String& error)
{
    const auto path = module.getFullPathName();

    // Checked first, so that a missing path gives a plain message rather than a failed scan.
    if (! module.exists())
    {
        error = "plug-in not found: " + path;
        return nullptr;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, moduleBinary (module).getFullPathName());

    if (types.isEmpty())
    {
        error = "cannot load the plug-in " + path + ": not a VST3 module";
        return nullptr;
    }

    // Only the first type the module reports is checked and instantiated.
    if (types[0]->name != "Quelfa")
    {
        error = "the plug-in " + path + " is " + types[0]->name.quoted() + ", not Quelfa";
        return nullptr;
    }

    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    juce::String reason;
    auto instance = formats.createPluginInstance (*types[0], sampleRate, blockSize, reason);

    if (instance == nullptr)
        error = "cannot load the plug-in " + path + ": " + reason;

    return instance;
}

juce::Result setChannelLayout (juce::AudioProcessor& plugin, int mainChannels, int sidechainChannels)
{
    auto layout = plugin.getBusesLayout();

    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        return juce::Result::fail ("the plug-in has no main input and output");

    // A sidechain can only be wired when there is a second input bus.
    if (sidechainChannels > 0 && layout.inputBuses.size() < 2)
        return juce::Result::fail ("the plug-in has no sidechain input");

    layout.inputBuses.getReference (0) = channelSet (mainChannels);
    layout.outputBuses.getReference (0) = channelSet (mainChannels);

    if (layout.inputBuses.size() > 1)
        layout.inputBuses.getReference (1) = channelSet (sidechainChannels);

    if (! plugin.setBusesLayout (layout))
        return juce::Result::fail ("the plug-in does not accept " + juce::String (mainChannels) + " main and "
                                   + juce::String (sidechainChannels) + " sidechain channel(s)");

    return juce::Result::ok();
}

juce::Result selectDrum (juce::AudioPluginInstance& plugin, int source)
{
    auto state = readState (plugin);

    if (! state.has_value())
        return juce::Result::fail ("cannot read the plug-in's state to select the drum type");

    state->plugin->setAttribute ("source", source);
    writeState (plugin, *state);

    // Reading the state back confirms that the plug-in applied the new attribute.
    if (selectedDrum (plugin) != source)
        return juce::Result::fail ("the plug-in did not take the drum type");

    return juce::Result::ok();
}

int selectedDrum (juce::AudioPluginInstance& plugin)
{
    const auto state = readState (plugin);
    // Returns -1 when the state cannot be read or has no source attribute.
    return state.has_value() ? state->plugin->getIntAttribute ("source", -1) : -1;
}

juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& plugin, const juce::String& id)
{
    const auto published = vst3ParameterId (id);

    // Only hosted parameters carry a VST3 ID, and the first match is returned.
    for (auto* parameter : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (hosted->getParameterID() == published)
                return parameter;

    return nullptr;
}

juce::Result setParameter (juce::AudioProcessor& plugin, const juce::String& id, const juce::String& valueText)
{
    auto* parameter = findParameter (plugin, id);

    if (parameter == nullptr)
        return juce::Result::fail ("unknown parameter '" + id + "'");

    const auto value = parseNumber (valueText);

    if (! value.has_value())
        return juce::Result::fail ("the value of " + id + " is not a number: '" + valueText + "'");

    if (isSwitch (*parameter))
    {
        // Switch values must be exactly 0 or 1, so a value such as 0.5 is refused.
        if (*value != 0.0 && *value != 1.0)
            return juce::Result::fail (id + " is a switch: use 0 or 1, not " + valueText);
    }
    else
    {
        // The parameter's own text for both ends of its travel gives its range in its units.
        const auto low = parameter->getText (0.0f, 64).getDoubleValue();
        // getDoubleValue reads the leading number of the text, so a unit after it is ignored.
        const auto high = parameter->getText (1.0f, 64).getDoubleValue();

        if (*value < low || *value > high)
            return juce::Result::fail ((id + "=" + valueText + " is outside the range " + juce::String (low) + " to "
                                        + juce::String (high) + " " + parameter->getLabel())
                                           .trimEnd());
    }

    // The plug-in turns the text into its normalised value, and the host is notified of the
    // change.
    parameter->setValueNotifyingHost (parameter->getValueForText (valueText));
    return juce::Result::ok();
}
} // namespace quelfa::render
