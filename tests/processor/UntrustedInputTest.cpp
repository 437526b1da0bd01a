// Host state blocks and preset files come from outside: a shared project or
// preset may be crafted. Each case here once hung, overflowed or slipped an
// out-of-range value through.
#include "ModelBlobWriter.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
juce::MemoryBlock stateBlockWithText (const std::string& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356); // "VC2!", little-endian
    out.writeInt ((int) text.size() + 1);
    out.write (text.data(), text.size());
    out.writeByte (0);
    return block;
}

const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

/** Restores the text as a state block; true when anything the state holds changed. */
bool restoreChangesSomething (QuelfaProcessor& processor, const std::string& text)
{
    juce::MemoryBlock before, after;
    processor.getStateInformation (before);
    const auto block = stateBlockWithText (text);
    processor.setStateInformation (block.getData(), (int) block.getSize());
    processor.getStateInformation (after);
    return before != after;
}
} // namespace

TEST (UntrustedInput, StateTextThatHangsOrCrashesJucesXmlReaderIsIgnored)
{
    // JUCE's reader steps over malformed UTF-8 by the lead byte and loops for
    // ever; it also loops on a processing instruction followed by text inside an element.
    const std::string cases[] = {
        declaration + "<PARAMS layout=\"7\" preset=\"X\"><PARAM id=\"bypass\" value<?" + std::string (120, '\xf2')
            + "xml version=\"1.0\"?><PARAMS layout=\"7\"/></PARAMS>",
        declaration + "<PARAMS layout=\"7\" preset=\"X\"><PARAM id=\"debleed\" value=\"80.0\"/<?xml version=\"1.0\"?>kick</PARAMS>",
        declaration + "<PARAMS layout=\"7\" preset=\"X\"><?pi?>text</PARAMS>",
        // An entity that names itself overflows the reader's stack.
        declaration + "<!DOCTYPE PARAMS [<!ENTITY a \"x&a;\">]><PARAMS layout=\"7\" preset=\"&a;\"/>",
    };

    for (const auto& text : cases)
    {
        ProcessorHarness h;
        EXPECT_FALSE (restoreChangesSomething (*h.processor, text)) << text;
    }

    ProcessorHarness h;
    EXPECT_TRUE (restoreChangesSomething (*h.processor, declaration + "<PARAMS layout=\"7\" preset=\"X\"/>"));
    EXPECT_EQ (h.processor->getPresetName(), "X");
}

TEST (UntrustedInput, EveryCopyOfARepeatedParameterIsCheckedForNaN)
{
    // The parameter tree takes the last PARAM child of an ID; the fuzzer found
    // NaN reaching the audio thread through a second one.
    ProcessorHarness h;
    ASSERT_TRUE (restoreChangesSomething (*h.processor, declaration + "<PARAMS layout=\"7\"><PARAM id=\"live\" value=\"0\"/>"
                                                                      "<PARAM id=\"punch\" value=\"30\"/><PARAM id=\"live\" value=\"nan\"/></PARAMS>"));

    for (auto* parameter : h.processor->getParameters())
        EXPECT_TRUE (parameter->getValue() >= 0.0f && parameter->getValue() <= 1.0f) << parameter->getName (32);

    EXPECT_EQ (h.get ("live"), 0.0f);
    EXPECT_NEAR (h.get ("punch"), 30.0f, 1.0e-3f);
}

TEST (UntrustedInput, RestoredScaleIsClampedBeforeItIsNarrowedToAFloat)
{
    struct Case
    {
        const char* stored;
        float expected;
    };

    const Case cases[] = { { "1e39", 1.6f }, { "-1e300", 0.8f }, { "1.25", 1.25f } };

    for (const auto& c : cases)
    {
        ProcessorHarness h;
        restoreChangesSomething (*h.processor, declaration + "<PARAMS layout=\"7\" guiScale=\"" + c.stored + "\"/>");
        EXPECT_FLOAT_EQ (h.processor->guiScale.load(), c.expected) << c.stored;
    }
}

TEST (UntrustedInput, PresetValuesOutsideZeroToOneAreClamped)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    const auto file = p.getPresetFolder().getChildFile ("Hostile.quelfa");

    // A bool parameter would keep 8 as its normalised value and hand it to the host.
    ASSERT_TRUE (file.replaceWithText (declaration + "<SLOT ghost=\"8.0\" debleed=\"1e39\" punch=\"-5\" threshold=\"nan\"/>"));
    ASSERT_TRUE (p.loadPreset ("Hostile"));

    EXPECT_EQ (p.parameters.getParameter ("ghost")->getValue(), 1.0f);
    EXPECT_EQ (p.parameters.getParameter ("debleed")->getValue(), 1.0f);
    EXPECT_EQ (p.parameters.getParameter ("punch")->getValue(), 0.0f);

    for (auto* parameter : p.getParameters())
        EXPECT_TRUE (parameter->getValue() >= 0.0f && parameter->getValue() <= 1.0f) << parameter->getName (32);
}

TEST (UntrustedInput, PresetFilesMustBeUtf8AndMayNotHangTheReader)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    const auto folder = p.getPresetFolder();

    struct Case
    {
        const char* name;
        std::string bytes;
        bool loads;
    };

    const Case cases[] = {
        { "plain", declaration + "<SLOT debleed=\"0.25\"/>", true },
        { "byte-order mark", "\xef\xbb\xbf" + declaration + "<SLOT debleed=\"0.25\"/>", true },
        { "malformed UTF-8", declaration + "<SLOT debleed=\"0.25\" x=\"" + std::string (64, '\xf2') + "\"/>", false },
        { "instruction before text", declaration + "<SLOT debleed=\"0.25\"><?pi?>text</SLOT>", false },
        { "self-referring entity", declaration + "<!DOCTYPE SLOT [<!ENTITY a \"x&a;\">]><SLOT debleed=\"0.25\" x=\"&a;\"/>", false },
        { "empty", "", false },
    };

    for (const auto& c : cases)
    {
        p.resetToDefaults();
        ASSERT_TRUE (folder.getChildFile (juce::String (c.name) + ".quelfa").replaceWithData (c.bytes.data(), c.bytes.size()));
        EXPECT_EQ (p.loadPreset (c.name), c.loads) << c.name;
        EXPECT_FLOAT_EQ (p.parameters.getParameter ("debleed")->getValue(), c.loads ? 0.25f : 0.5f) << c.name;
    }
}

TEST (UntrustedInput, AModelWhoseMaskOverflowsToNaNLeavesTheOutputFinite)
{
    // Finite weights can still overflow: two near-silent bands give features
    // near -3, their products with ±3.4e38 are -inf and +inf, and their sum is
    // NaN. Whatever mask the network makes of that, the output must stay finite.
    constexpr int toneBin = 21, silentBins[] = { 400, 450 };
    auto blob = ModelBlobWriter::zeros (513, 4, 4);
    blob.bandWeights.assign (blob.bandWeights.size(), 0.0f);
    const int bandBins[] = { toneBin, silentBins[0], silentBins[1], toneBin + 1 };
    for (int band = 0; band < 4; ++band)
        blob.bandWeights[(size_t) (band * 513 + bandBins[band])] = 1.0f;
    blob.synthesisWeights.assign (blob.synthesisWeights.size(), 0.25f);

    for (int unit = 0; unit < 4; ++unit)
    {
        blob.inputWeights[(size_t) (unit * 4 + 1)] = -3.4e38f;
        blob.inputWeights[(size_t) (unit * 4 + 2)] = 3.4e38f;
    }

    const auto bytes = blob.toBytes();
    ProcessorHarness h;
    auto& model = h.processor->models[1];
    ASSERT_TRUE (model.loadFromMemory (bytes.data(), bytes.size()));

    h.processor->currentSource = 1;
    h.prepare();
    const auto toneHz = 48000.0 / 1024.0 * (toneBin + 0.5);
    const auto output = h.render (signals::sine (2, 48000, toneHz, 0.5f), 512);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (output.getSample (c, i))) << c << ", " << i;

    EXPECT_GT (output.getRMSLevel (0, 24000, 24000), 0.01f);
}
