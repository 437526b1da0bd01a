// The render tool's host operations on the built module, checked against the
// processor in process.
#include "PluginHost.h"
#include "QuelfaProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Loads the built module at 48 kHz with 512-sample blocks. A failure is recorded with loadPlugin's
// error text and nullptr comes back, so each caller asserts before using it.
std::unique_ptr<juce::AudioPluginInstance> loadBuiltModule()
{
    juce::String error;
    auto plugin = quelfa::render::loadPlugin (juce::File (QUELFA_VST3_PATH), 48000.0, 512, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

// Every parameter the in-process processor declares must be found in the hosted plug-in by the
// same ID, with the same name up to 64 characters.
TEST (PluginHost, FindsEveryParameterByItsOwnId)
{
    auto plugin = loadBuiltModule();
    ASSERT_NE (plugin, nullptr);
    QuelfaProcessor reference;

    for (auto* parameter : reference.getParameters())
    {
        auto* ours = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        auto* hosted = quelfa::render::findParameter (*plugin, ours->paramID);
        ASSERT_NE (hosted, nullptr) << ours->paramID;
        EXPECT_EQ (hosted->getName (64), ours->getName (64));
    }

    // An ID the processor does not have must give nullptr rather than some other parameter.
    EXPECT_EQ (quelfa::render::findParameter (*plugin, "loudness"), nullptr);
}

// Each value is given in the parameter's own units and must land on the normalised value the
// processor's own range gives. The repeated IDs check both ends of a range and points between them
// on skewed ranges.
TEST (PluginHost, ValuesInTheirOwnUnitsGiveTheProcessorsNormalisedValue)
{
    auto plugin = loadBuiltModule();
    ASSERT_NE (plugin, nullptr);
    QuelfaProcessor reference;

    const struct
    {
        const char* id;
        const char* value;
    } settings[] = {
        { "debleed", "80" }, { "debleed", "0" }, { "debleed", "100" },
        { "reduction", "-24" }, { "reduction", "-90" }, { "reduction", "0" }, { "reduction", "-17.96" },
        { "sustain", "300" }, { "sustain", "20" }, { "threshold", "-41.5" },
        { "gateattack", "0.05" }, { "gatehold", "120.3" }, { "gatetolerance", "8.1" },
        { "gatelow_kick", "180" }, { "gatehigh_toms", "2400" }, { "gatehigh_bottom", "20000" },
        { "outputgain", "-6" }, { "outputgain", "12" }, { "outputgain", "-60" },
        { "live", "1" }, { "delta", "1" }, { "gatelookahead", "0" }, { "bypass", "0" },
    };

    for (const auto& setting : settings)
    {
        const auto result = quelfa::render::setParameter (*plugin, setting.id, setting.value);
        ASSERT_TRUE (result.wasOk()) << setting.id << "=" << setting.value << ": " << result.getErrorMessage();

        const auto* ours = reference.parameters.getParameter (setting.id);
        // convertTo0to1 applies the parameter's range, skew included, so "-24" on reduction is
        // compared as the processor itself maps it.
        const auto expected = ours->convertTo0to1 (juce::String (setting.value).getFloatValue());
        EXPECT_NEAR (quelfa::render::findParameter (*plugin, setting.id)->getValue(), expected, 1.0e-6f)
            << setting.id << "=" << setting.value;
    }
}

// Values just outside the range, hex, nan, inf, empty text and a unit suffix must all fail, and
// they must leave the normalised value exactly as it was.
TEST (PluginHost, RejectsValuesJustOutsideTheRangeAndLeavesTheParameter)
{
    auto plugin = loadBuiltModule();
    ASSERT_NE (plugin, nullptr);

    const struct
    {
        const char* id;
        const char* value;
    } rejected[] = {
        { "debleed", "100.01" }, { "debleed", "-0.01" }, { "reduction", "-90.1" }, { "reduction", "0.1" },
        { "sustain", "19.9" }, { "outputgain", "12.1" }, { "gatelow_snare", "5001" },
        { "live", "0.5" }, { "live", "-1" }, { "debleed", "0x10" }, { "debleed", "nan" }, { "debleed", "inf" },
        { "debleed", "" }, { "debleed", "5 %" },
    };

    for (const auto& setting : rejected)
    {
        auto* parameter = quelfa::render::findParameter (*plugin, setting.id);
        ASSERT_NE (parameter, nullptr);
        const auto before = parameter->getValue();

        EXPECT_TRUE (quelfa::render::setParameter (*plugin, setting.id, setting.value).failed()) << setting.id << "=" << setting.value;
        EXPECT_EQ (parameter->getValue(), before) << setting.id << "=" << setting.value;
    }
}

TEST (PluginHost, SelectsEachDrumThroughTheStateAndKeepsTheParameters)
{
    auto plugin = loadBuiltModule();
    ASSERT_NE (plugin, nullptr);
    // debleed is set before any drum change, so each selection below can be checked for keeping
    // it.
    ASSERT_TRUE (quelfa::render::setParameter (*plugin, "debleed", "80").wasOk());
    const auto debleed = quelfa::render::findParameter (*plugin, "debleed")->getValue();

    // A freshly loaded plug-in starts on source 1.
    EXPECT_EQ (quelfa::render::selectedDrum (*plugin), 1);

    // The order moves away from the default source, visits each of the others and returns to it.
    for (int source : { 0, 3, 2, 1 })
    {
        const auto result = quelfa::render::selectDrum (*plugin, source);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_EQ (quelfa::render::selectedDrum (*plugin), source);
        EXPECT_NEAR (quelfa::render::findParameter (*plugin, "debleed")->getValue(), debleed, 1.0e-6f);
    }
}

// Tries all six pairs of main and sidechain channel counts: the main bus must have equal inputs
// and outputs, and the sidechain adds its channels to the total input count.
TEST (PluginHost, SetsMonoAndStereoLayoutsWithAndWithoutSidechain)
{
    auto plugin = loadBuiltModule();
    ASSERT_NE (plugin, nullptr);

    for (int main : { 1, 2 })
        for (int sidechain : { 0, 1, 2 })
        {
            ASSERT_TRUE (quelfa::render::setChannelLayout (*plugin, main, sidechain).wasOk()) << main << " " << sidechain;
            EXPECT_EQ (plugin->getMainBusNumInputChannels(), main);
            EXPECT_EQ (plugin->getMainBusNumOutputChannels(), main);
            EXPECT_EQ (plugin->getTotalNumInputChannels(), main + sidechain);
        }
}
} // namespace

// For each source, the hosted module must match the processor built into the tests to within 1e-6.
// It must also differ by more than 1e-3 from a copy whose model for that source is replaced with a
// default-constructed BleedModel, so the model's effect is what is compared.
TEST (PluginHost, TheModuleRunsItsFourEmbeddedModels)
{
    QuelfaProcessor reference;
    // The reference processor's models must all report loaded, or the comparisons below would
    // prove nothing.
    for (const auto& model : reference.models)
        ASSERT_TRUE (model.loaded);

    // A fixed seed gives the same noise on every run.
    juce::Random random (5);
    juce::AudioBuffer<float> input (2, 96 * 512);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (c, i, (i % 12000 < 2400 ? 0.4f : 0.02f) * (random.nextFloat() * 2.0f - 1.0f));

    // Processes a copy of input in place, 512 samples at a time with no MIDI; 96 blocks fill it
    // exactly.
    auto render = [&input] (juce::AudioProcessor& processor)
    {
        processor.setRateAndBufferSizeDetails (48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
        auto output = input;
        juce::MidiBuffer midi;
        for (int start = 0; start < output.getNumSamples(); start += 512)
        {
            // The block refers into output's own channels at the offset, so processing writes
            // straight into output.
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, 512);
            processor.processBlock (block, midi);
        }
        return output;
    };

    auto difference = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        auto worst = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
        return worst;
    };

    for (int source = 0; source < numSources; ++source)
    {
        auto plugin = loadBuiltModule();
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (quelfa::render::selectDrum (*plugin, source).wasOk());
        ASSERT_TRUE (quelfa::render::setParameter (*plugin, "debleed", "100").wasOk());
        const auto hosted = render (*plugin);

        // A fresh processor for each call, so neither render starts from the other's state.
        auto renderInProcess = [&] (bool withModel)
        {
            QuelfaProcessor processor;
            processor.currentSource = source;
            // 1.0 normalised is debleed at the top of its range, matching the "100" given to the
            // hosted plug-in.
            processor.parameters.getParameter ("debleed")->setValueNotifyingHost (1.0f);
            if (! withModel)
                processor.models[source] = BleedModel();
            return render (processor);
        };

        EXPECT_LT (difference (hosted, renderInProcess (true)), 1.0e-6f) << "source " << source;
        EXPECT_GT (difference (hosted, renderInProcess (false)), 1.0e-3f) << "source " << source;
    }
}

TEST (PluginHost, TakesTheBundlePathAndHostsTheFileThatJuceLoads)
{
    const juce::File bundle (QUELFA_VST3_PATH);
    // The Windows binary sits under Contents/x86_64-win, with the bundle's own file name.
    const auto inside = bundle.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (bundle.getFileName());

   #if JUCE_WINDOWS
    // On Windows, the bundle maps to the binary inside it, and the binary maps to itself;
    // elsewhere the path passes through unchanged.
    EXPECT_EQ (quelfa::render::moduleBinary (bundle), inside);
    EXPECT_EQ (quelfa::render::moduleBinary (inside), inside);
   #else
    EXPECT_EQ (quelfa::render::moduleBinary (bundle), bundle);
   #endif

    // A bundle without its Windows file is left as it is and fails to load with the reason.
    const auto empty = juce::File::createTempFile ("Empty.vst3");
    ASSERT_TRUE (empty.getChildFile ("Contents").getChildFile ("x86_64-win").createDirectory());
    EXPECT_EQ (quelfa::render::moduleBinary (empty), empty);

    juce::String error;
    // Loading must fail with nullptr and say why in error.
    EXPECT_EQ (quelfa::render::loadPlugin (empty, 48000.0, 512, error), nullptr);
    EXPECT_TRUE (error.contains ("not a VST3 module")) << error;
    empty.deleteRecursively();
}
