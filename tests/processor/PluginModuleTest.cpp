/*
 * Loads the built VST3 module through HostedPlugin and checks it the way a host or validator sees
 * it: its description, parameters and buses matching the in-process processor, its single named
 * program, its latency and its audio. moduleInterface walks JUCE's extensions to the module's VST3
 * component and queries it for one interface. moduleLatency uses that interface to read the
 * latency the module reports itself, apart from JUCE's cached figure, and then releases it.
 */
#include "HostedPlugin.h"
#include "ProcessorHarness.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <gtest/gtest.h>

namespace
{
/** One of the module's own VST3 interfaces, asked of its component as a DAW or a
    validator asks it; null when it has none. Release it after use. */
template <typename Interface>
Interface* moduleInterface (juce::AudioPluginInstance& plugin)
{
    // getExtensions calls visitVST3Client only for a VST3 instance, so component stays null for
    // any other format.
    struct ComponentFinder : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override
        {
            component = static_cast<Steinberg::Vst::IComponent*> (client.getIComponentPtr());
        }

        Steinberg::Vst::IComponent* component = nullptr;
    };

    ComponentFinder finder;
    plugin.getExtensions (finder);
    Interface* result = nullptr;

    // A null component and a failed query both give null; on success the query adds a reference,
    // which the caller's release balances.
    if (finder.component == nullptr || finder.component->queryInterface (Interface::iid, (void**) &result) != Steinberg::kResultOk)
        return nullptr;

    return result;
}

/** The latency the module itself reports (JUCE's host side caches the figure only once prepared). */
int moduleLatency (juce::AudioPluginInstance& plugin)
{
    auto* processor = moduleInterface<Steinberg::Vst::IAudioProcessor> (plugin);

    // -1 marks that no audio processor interface was found, distinct from any real latency.
    if (processor == nullptr)
        return -1;

    // Read straight from the module and released at once, so the reference count goes back to
    // where it was.
    const auto latency = (int) processor->getLatencySamples();
    processor->release();
    return latency;
}
} // namespace

TEST (PluginModule, PublishesItsIdentity)
{
    const auto description = HostedPlugin::describe();
    // A null description means the module could not be described; the message prints the path it
    // was loaded from.
    ASSERT_NE (description, nullptr) << HostedPlugin::moduleFile().getFullPathName();

    EXPECT_EQ (description->name, "Quelfa");
    EXPECT_EQ (description->manufacturerName, "Kestrelune");
    EXPECT_EQ (description->version, "1.1.1");
    EXPECT_EQ (description->pluginFormatName, "VST3");
    // Only the category's prefix is fixed; any subcategory after it is accepted.
    EXPECT_TRUE (description->category.startsWith ("Fx")) << description->category;
    EXPECT_FALSE (description->isInstrument);
}

TEST (PluginModule, ExposesTheParametersAndBusesOfTheProcessor)
{
    auto plugin = HostedPlugin::create();
    ASSERT_NE (plugin, nullptr);
    QuelfaProcessor reference;

    const auto& hosted = plugin->getParameters();
    const auto& expected = reference.getParameters();
    // Parameters are compared index by index, so the module must keep the processor's order as
    // well as its count.
    ASSERT_EQ (hosted.size(), expected.size());

    for (int i = 0; i < expected.size(); ++i)
    {
        auto* ours = dynamic_cast<juce::RangedAudioParameter*> (expected[i]);
        auto* theirs = dynamic_cast<juce::HostedAudioProcessorParameter*> (hosted[i]);
        ASSERT_NE (theirs, nullptr);
        EXPECT_EQ (theirs->getName (64), ours->getName (64));
        EXPECT_NEAR (theirs->getDefaultValue(), ours->getDefaultValue(), 1.0e-6f) << ours->paramID;
        EXPECT_EQ (theirs->getLabel(), ours->getLabel()) << ours->paramID;
        // Text is compared at the normalised midpoint, which checks value-to-text conversion on
        // one value.
        EXPECT_EQ (theirs->getText (0.5f, 64), ours->getText (0.5f, 64)) << ours->paramID;
        EXPECT_EQ (theirs->isAutomatable(), ours->isAutomatable()) << ours->paramID;
    }

    EXPECT_EQ (plugin->getBusCount (true), 2);
    EXPECT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (plugin->getBus (true, 1)->getName(), "Sidechain");
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    // The sidechain input bus exists but is disabled by default.
    EXPECT_FALSE (plugin->getBus (true, 1)->isEnabled());

    auto layout = plugin->getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    // Mono in and mono out is accepted, with the sidechain left as it was; changing only the
    // output to stereo, so mono feeds stereo, is refused.
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout));
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout));
}

TEST (PluginModule, ItsOneProgramHasAName)
{
    auto plugin = HostedPlugin::create();
    ASSERT_NE (plugin, nullptr);
    auto* units = moduleInterface<Steinberg::Vst::IUnitInfo> (*plugin);
    ASSERT_NE (units, nullptr);

    // What a validator checks: the root unit's program list, and a name for every program in it.
    Steinberg::Vst::UnitInfo root {};
    // Unit index 0 is asked for, and its programListId must match the single list read below.
    ASSERT_EQ (units->getUnitInfo (0, root), Steinberg::kResultTrue);
    ASSERT_EQ (units->getProgramListCount(), 1);

    Steinberg::Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultTrue);
    EXPECT_EQ (list.id, root.programListId);
    ASSERT_EQ (list.programCount, 1);

    Steinberg::Vst::String128 name {};
    EXPECT_EQ (units->getProgramName (list.id, 0, name), Steinberg::kResultTrue);
    // String128 is a UTF-16 buffer, read here through JUCE's UTF-16 character pointer.
    const juce::String text (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name)));
    EXPECT_EQ (text.toStdString(), "Default");
    units->release();
}

TEST (PluginModule, ReportsLatencyBeforeAndAfterPreparationAndAfterLiveChanges)
{
    auto plugin = HostedPlugin::create();
    ASSERT_NE (plugin, nullptr);
    // Before any preparation, only the module itself can answer this; JUCE has no cached figure
    // yet.
    EXPECT_EQ (moduleLatency (*plugin), 1024);

    plugin->prepareToPlay (48000.0, 512);
    EXPECT_EQ (plugin->getLatencySamples(), 1024);

    auto* live = HostedPlugin::parameterNamed (*plugin, "Live");
    ASSERT_NE (live, nullptr);
    // Turning live on is expected to bring the latency to 0, and the host side learns of it only
    // after blocks and message-loop turns.
    live->setValueNotifyingHost (1.0f);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    // Up to 100 rounds of one silent block and 10 ms of message loop, stopping as soon as the host
    // side reports 0.
    for (int attempt = 0; attempt < 100 && plugin->getLatencySamples() != 0; ++attempt)
    {
        buffer.clear();
        plugin->processBlock (buffer, midi);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    EXPECT_EQ (plugin->getLatencySamples(), 0);
    // The host's cached figure and the module's own report must both read 0.
    EXPECT_EQ (moduleLatency (*plugin), 0);
    plugin->releaseResources();
}

TEST (PluginModule, ProcessesAudioLikeTheInProcessProcessor)
{
    auto plugin = HostedPlugin::create();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);

    ProcessorHarness reference;
    // The reference runs the processor in process, at the same rate and block size.
    reference.prepare (48000.0, 512);

    const auto input = signals::hitsOverBleed (2, 48000);
    const auto expected = reference.render (input, 512);

    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    auto worst = 0.0f;

    // Only whole 512-sample blocks are compared: with 48000 input samples that is 93 blocks, or
    // 47616 samples, and the last 384 samples are skipped.
    for (int start = 0; start + 512 <= input.getNumSamples(); start += 512)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, input, c, start, 512);

        plugin->processBlock (block, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                worst = std::max (worst, std::abs (block.getSample (c, i) - expected.getSample (c, start + i)));
    }

    EXPECT_LT (worst, 1.0e-6f);
    // Guards against a near-silent reference, which would make the comparison above pass without
    // proving anything.
    EXPECT_GT (expected.getRMSLevel (0, 0, 48000), 0.01f);
    plugin->releaseResources();
}
