// quelfa-render run as a user runs it: files in, files out, exit codes and messages.
#include "RenderToolSupport.h"

namespace
{
// 60001 = 117 × 512 + 97, so the last block is partial and the output must still have exactly this
// length.
constexpr int inputLength = 60001; // not a whole number of blocks

// One run of the tool to compare with the processor: input channel count, the input file's
// extension, sidechain channels (0 for none), drum name and --set values.
struct RenderCase
{
    const char* name;
    int channels;
    const char* extension;
    int sidechainChannels;
    const char* drum; // nullptr: the default, snare top
    std::vector<tool::Setting> settings;
};

// Lets googletest print a case by its name instead of its raw bytes.
void PrintTo (const RenderCase& renderCase, std::ostream* stream)
{
    *stream << renderCase.name;
}

// Maps a --drum name to the processor's source index: kick 0, snare 1, snare-bottom 2, toms 3.
// nullptr gives 1, and an unknown name gives -1.
int sourceOf (const char* drum)
{
    return drum == nullptr ? 1 : juce::StringArray { "kick", "snare", "snare-bottom", "toms" }.indexOf (drum);
}

class RendersLikeTheProcessor : public testing::TestWithParam<RenderCase>
{
};

// Writes the input, and a sidechain when asked, then runs the tool with the matching options. The
// output must have the input's channels and length and match the processor run on the same data
// within 1e-6.
TEST_P (RendersLikeTheProcessor, AlignedAndSameLength)
{
    const auto& renderCase = GetParam();
    tool::Scratch scratch;
    const auto inputFile = scratch.file (juce::String ("in.") + renderCase.extension);
    const auto outputFile = scratch.file ("out.wav");
    tool::writeAudio (inputFile, signals::hitsOverBleed (renderCase.channels, inputLength));

    juce::StringArray arguments { inputFile.getFullPathName(), outputFile.getFullPathName() };
    juce::AudioBuffer<float> sidechain;

    if (renderCase.sidechainChannels > 0)
    {
        // Shorter than the input and hitting elsewhere, so keying and padding both show.
        sidechain = signals::hitsOverBleed (renderCase.sidechainChannels, inputLength * 2 / 3, 7000, 5);
        const auto sidechainFile = scratch.file ("key.wav");
        tool::writeAudio (sidechainFile, sidechain);
        arguments.addArray ({ "--sidechain", sidechainFile.getFullPathName() });
    }

    if (renderCase.drum != nullptr)
        arguments.addArray ({ "--drum", renderCase.drum });

    for (const auto& setting : renderCase.settings)
        arguments.addArray ({ "--set", juce::String (setting.id) + "=" + setting.value });

    const auto run = tool::render (arguments);
    ASSERT_TRUE (run.succeeded()) << run;
    // A successful run must print nothing on stderr.
    EXPECT_TRUE (run.errors.isEmpty()) << run.errors;

    // The input as stored (AIFF holds 24-bit integers).
    const auto input = tool::readAudio (inputFile);
    const auto output = tool::readAudio (outputFile);
    ASSERT_EQ (output.getNumChannels(), renderCase.channels);
    ASSERT_EQ (output.getNumSamples(), inputLength);

    // The sidechain passed here is the generated buffer; the tool reads the same values back from
    // the 32-bit float WAV written from it.
    const auto expected = tool::renderInProcess (input, sourceOf (renderCase.drum), renderCase.settings,
                                                 renderCase.sidechainChannels > 0 ? &sidechain : nullptr);
    EXPECT_LT (tool::largestDifference (output, expected), 1.0e-6f);
    // The expected output must carry signal (RMS above 1e-3 on channel 0), or matching it would
    // prove nothing.
    EXPECT_GT (expected.getRMSLevel (0, 0, inputLength), 1.0e-3f);
}

// Each case becomes its own test, named by the lambda below after the case's name field.
INSTANTIATE_TEST_SUITE_P (
    RenderTool, RendersLikeTheProcessor,
    testing::Values (
        RenderCase { "MonoWav", 1, "wav", 0, nullptr, {} },
        RenderCase { "StereoWav", 2, "wav", 0, nullptr, {} },
        RenderCase { "MonoAiff", 1, "aiff", 0, nullptr, {} },
        RenderCase { "StereoAif", 2, "aif", 0, nullptr, {} },
        RenderCase { "LiveMode", 2, "wav", 0, nullptr, { { "live", "1" } } },
        RenderCase { "SkewedRanges", 1, "wav", 0, nullptr,
                     { { "debleed", "80" }, { "reduction", "-24" }, { "sustain", "300" }, { "outputgain", "-6" },
                       { "gatehold", "120" }, { "gatelow_snare", "200" } } },
        RenderCase { "Kick", 1, "wav", 0, "kick", {} },
        RenderCase { "TomsFullDeBleed", 2, "wav", 0, "toms", { { "debleed", "100" }, { "threshold", "-20" } } },
        RenderCase { "SnareBottomLiveListenRemoved", 1, "wav", 0, "snare-bottom", { { "live", "1" }, { "delta", "1" } } },
        RenderCase { "MonoSidechainKeyed", 2, "wav", 1, nullptr, { { "sidechain", "1" } } },
        RenderCase { "StereoSidechainNotKeyed", 1, "wav", 2, nullptr, {} }),
    [] (const testing::TestParamInfo<RenderCase>& testCase) { return std::string (testCase.param.name); });

// For default, live and bypass settings, the loudest output sample must sit where the impulse went
// in, showing the tool compensates for the plug-in's latency.
TEST (RenderTool, ImpulseComesOutWhereItWentIn)
{
    // 7001 is off the 512-sample block grid (13 blocks and 345 samples), so block boundaries alone
    // cannot make the position come out right.
    constexpr int length = 20000, impulseAt = 7001;
    tool::Scratch scratch;
    juce::AudioBuffer<float> impulse (1, length);
    impulse.clear();
    impulse.setSample (0, impulseAt, 0.8f);
    tool::writeAudio (scratch.file ("in.wav"), impulse);

    const std::vector<juce::StringArray> settings { {}, { "--set", "live=1" }, { "--set", "bypass=1" } };

    for (const auto& extra : settings)
    {
        juce::StringArray arguments { scratch.file ("in.wav").getFullPathName(), scratch.file ("out.wav").getFullPathName() };
        arguments.addArray (extra);
        const auto run = tool::render (arguments);
        ASSERT_TRUE (run.succeeded()) << run;

        const auto output = tool::readAudio (scratch.file ("out.wav"));
        ASSERT_EQ (output.getNumSamples(), length) << extra.joinIntoString (" ");
        const auto* samples = output.getReadPointer (0);
        // Compares magnitudes, so a negative peak counts too.
        const auto peak = std::max_element (samples, samples + length, [] (float a, float b) { return std::abs (a) < std::abs (b); });
        EXPECT_EQ (peak - samples, impulseAt) << extra.joinIntoString (" ");
    }

    // Bypassed, the plug-in only delays by its latency: compensated, nothing changes at all.
    EXPECT_EQ (tool::largestDifference (tool::readAudio (scratch.file ("out.wav")), impulse), 0.0f);
}

// Kick and snare renders of the same input must differ somewhere by more than 1e-3.
TEST (RenderTool, DrumTypeChangesTheOutput)
{
    tool::Scratch scratch;
    tool::writeAudio (scratch.file ("in.wav"), signals::hitsOverBleed (1, inputLength));

    for (const auto* drum : { "kick", "snare" })
    {
        const auto run = tool::render ({ scratch.file ("in.wav").getFullPathName(), scratch.file (juce::String (drum) + ".wav").getFullPathName(),
                                         "--drum", drum });
        ASSERT_TRUE (run.succeeded()) << run;
    }

    EXPECT_GT (tool::largestDifference (tool::readAudio (scratch.file ("kick.wav")), tool::readAudio (scratch.file ("snare.wav"))), 1.0e-3f);
}

// Each --bits choice, and the default, must give that sample format at 48 kHz with the input's
// channel count and length, for mono and stereo at even and odd lengths.
TEST (RenderTool, WritesTheRequestedSampleFormatAtTheInputsLengthAndChannels)
{
    const struct
    {
        // nullptr means no --bits option, for which the tool must write 32-bit float.
        const char* bits;
        unsigned int expectedBits;
        bool floatingPoint;
    } formats[] = { { nullptr, 32, true }, { "16", 16, false }, { "24", 24, false }, { "32", 32, true } };

    // An odd number of 24-bit mono samples leaves an odd-length data chunk, which WAV pads.
    for (const auto channels : { 1, 2 })
    {
        // 4801 is odd: 24-bit mono then holds 3 × 4801 = 14403 bytes of data.
        for (const auto length : { 4800, 4801 })
        {
            // A fresh folder for each channel count and length; within it, each format overwrites
            // out.wav in turn.
            tool::Scratch scratch;
            tool::writeAudio (scratch.file ("in.wav"), signals::hitsOverBleed (channels, length));

            for (const auto& format : formats)
            {
                const auto name = juce::String (channels) + " channel(s), " + juce::String (length) + " samples, --bits "
                                  + (format.bits != nullptr ? format.bits : "(default)");
                juce::StringArray arguments { scratch.file ("in.wav").getFullPathName(), scratch.file ("out.wav").getFullPathName() };

                if (format.bits != nullptr)
                    arguments.addArray ({ "--bits", format.bits });

                const auto run = tool::render (arguments);
                ASSERT_TRUE (run.succeeded()) << name << ": " << run;
                const auto reader = tool::openAudio (scratch.file ("out.wav"));
                ASSERT_NE (reader, nullptr) << name;
                EXPECT_EQ (reader->bitsPerSample, format.expectedBits) << name;
                EXPECT_EQ (reader->usesFloatingPointData, format.floatingPoint) << name;
                EXPECT_EQ (reader->sampleRate, 48000.0) << name;
                EXPECT_EQ (reader->numChannels, (unsigned int) channels) << name;
                EXPECT_EQ (reader->lengthInSamples, length) << name;
            }
        }
    }
}

// On Linux, prlimit's file-size limit makes writes fail. Each run must fail by itself with a
// one-line message naming the output, and must leave only in.wav and complete.wav.
TEST (RenderTool, AWriteTheDiskRefusesIsAnErrorAndLeavesNoFile)
{
#if JUCE_LINUX
    // Skipped rather than failed where prlimit is absent.
    if (! juce::File ("/usr/bin/prlimit").existsAsFile())
        GTEST_SKIP() << "needs prlimit (util-linux)";

    // 32-bit float, and 24-bit mono of odd length, whose data chunk ends in a pad
    // byte that one byte under the final size loses alone.
    const struct
    {
        int length;
        juce::StringArray options;
    } formats[] = { { 4800, {} }, { 4801, { "--bits", "24" } } };

    for (const auto& format : formats)
    {
        tool::Scratch scratch;
        const auto in = scratch.file ("in.wav").getFullPathName(), out = scratch.file ("out.wav").getFullPathName();
        tool::writeAudio (scratch.file ("in.wav"), signals::hitsOverBleed (1, format.length));
        const auto withOptions = [&format] (juce::StringArray arguments)
        {
            arguments.addArray (format.options);
            return arguments;
        };
        // An unlimited run first gives the finished file's size, from which the limits are chosen.
        const auto complete = tool::render (withOptions ({ in, scratch.file ("complete.wav").getFullPathName() }));
        ASSERT_TRUE (complete.succeeded()) << complete;
        const auto size = scratch.file ("complete.wav").getSize();

        // A file-size limit refuses the writes past it as a full disk would; the tool
        // itself keeps SIGXFSZ from ending it first. The file is smaller than the
        // tool's write buffer, so every write happens as the file is finished.
        for (const auto limit : { size - 1, size / 2, (juce::int64) 0 })
        {
            // The tool runs under prlimit. size - 1 loses only the last byte, size / 2 cuts the
            // data midway, and 0 refuses the very first byte.
            const auto run = tool::render (withOptions ({ in, out }), { "/usr/bin/prlimit", "--fsize=" + juce::String (limit) });
            const auto message = run.errors.trimEnd();
            const auto name = juce::String (format.length) + " samples " + format.options.joinIntoString (" ") + ", limit " + juce::String (limit);

            EXPECT_TRUE (run.failedByItself()) << name << ": " << run;
            EXPECT_TRUE (message.startsWith ("quelfa-render: cannot write the output file " + out)) << message;
            EXPECT_FALSE (message.containsChar ('\n')) << message;
            EXPECT_FALSE (scratch.file ("out.wav").exists()) << name;
            // Exactly two files, in.wav and complete.wav, may remain.
            EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFiles), 2) << name << ": a temporary file was left behind";
        }
    }
#else
    GTEST_SKIP() << "limits the file size through Linux's prlimit";
#endif
}

// A tool invocation that must fail, with the text its one-line message must contain.
struct FailureCase
{
    const char* name;
    std::vector<const char*> arguments; // {in}, {out} and {dir} are replaced
    const char* expectedMessage;
};

void PrintTo (const FailureCase& failureCase, std::ostream* stream)
{
    *stream << failureCase.name;
}

class FailsClearly : public testing::TestWithParam<FailureCase>
{
};

// Sets up one valid input and four problem files: three channels, 44.1 kHz, and text under audio
// and module names. Every case must fail by itself, print one line with the tool's prefix, and
// leave exactly these five files.
TEST_P (FailsClearly, WithOneLineAndNoOutput)
{
    tool::Scratch scratch;
    tool::writeAudio (scratch.file ("in.wav"), signals::hitsOverBleed (1, 4800));
    tool::writeAudio (scratch.file ("three.wav"), signals::hitsOverBleed (3, 4800));
    tool::writeAudio (scratch.file ("44k.wav"), signals::hitsOverBleed (1, 4800), 44100.0);
    // Named .wav, so the extension passes but reading the file fails.
    scratch.file ("text.wav").replaceWithText ("not audio at all\n");
    scratch.file ("fake.vst3").replaceWithText ("not a module\n");

    juce::StringArray arguments;

    // Placeholders are replaced inside each argument, so "{dir}/absent.wav" becomes a path in the
    // scratch folder.
    for (const auto* argument : GetParam().arguments)
        arguments.add (juce::String (argument)
                           .replace ("{in}", scratch.file ("in.wav").getFullPathName())
                           .replace ("{out}", scratch.file ("out.wav").getFullPathName())
                           .replace ("{dir}", scratch.folder.getFullPathName()));

    const auto run = tool::render (arguments);
    const auto message = run.errors.trimEnd();

    // failedByItself keeps a crash or a kill from passing as the expected failure.
    EXPECT_TRUE (run.failedByItself()) << run;
    EXPECT_TRUE (message.startsWith ("quelfa-render: ")) << message;
    EXPECT_FALSE (message.containsChar ('\n')) << message;
    EXPECT_TRUE (message.contains (GetParam().expectedMessage)) << message;
    EXPECT_FALSE (scratch.file ("out.wav").exists());
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFiles), 5) << "a temporary file was left behind";
}

// Missing, unreadable and unsuitable inputs and sidechains, bad options and values, and plug-in
// paths that are missing or not a module.
INSTANTIATE_TEST_SUITE_P (
    RenderTool, FailsClearly,
    testing::Values (
        FailureCase { "MissingInput", { "{dir}/absent.wav", "{out}" }, "input file not found" },
        FailureCase { "UnreadableInput", { "{dir}/text.wav", "{out}" }, "cannot read the input file" },
        FailureCase { "MissingSidechain", { "{in}", "{out}", "--sidechain", "{dir}/absent.wav" }, "sidechain file not found" },
        FailureCase { "UnreadableSidechain", { "{in}", "{out}", "--sidechain", "{dir}/text.wav" }, "cannot read the sidechain file" },
        FailureCase { "SidechainAtAnotherRate", { "{in}", "{out}", "--sidechain", "{dir}/44k.wav" }, "sample rate" },
        FailureCase { "ThreeChannels", { "{dir}/three.wav", "{out}" }, "has 3 channels" },
        FailureCase { "ThreeChannelSidechain", { "{in}", "{out}", "--sidechain", "{dir}/three.wav" }, "has 3 channels" },
        FailureCase { "UnknownParameter", { "{in}", "{out}", "--set", "loudness=3" }, "unknown parameter 'loudness'" },
        FailureCase { "AboveRange", { "{in}", "{out}", "--set", "debleed=150" }, "debleed=150 is outside the range 0 to 100 %" },
        FailureCase { "BelowSkewedRange", { "{in}", "{out}", "--set", "reduction=-100" }, "reduction=-100 is outside the range -90 to 0 dB" },
        FailureCase { "SwitchNotZeroOrOne", { "{in}", "{out}", "--set", "live=2" }, "live is a switch" },
        FailureCase { "NotANumber", { "{in}", "{out}", "--set", "debleed=lots" }, "not a number" },
        FailureCase { "SetWithoutValue", { "{in}", "{out}", "--set", "debleed" }, "--set expects ID=VALUE" },
        FailureCase { "MissingPlugin", { "{in}", "{out}", "--plugin", "{dir}/absent.vst3" }, "plug-in not found" },
        FailureCase { "PluginNotAModule", { "{in}", "{out}", "--plugin", "{dir}/fake.vst3" }, "cannot load the plug-in" },
        FailureCase { "OutputFolderMissing", { "{in}", "{dir}/no/such/folder/out.wav" }, "cannot write the output file" },
        FailureCase { "OutputNotWav", { "{in}", "{dir}/out.flac" }, "must be a .wav file" },
        FailureCase { "UnknownDrum", { "{in}", "{out}", "--drum", "cowbell" }, "unknown drum 'cowbell'" },
        FailureCase { "UnknownOption", { "{in}", "{out}", "--fast" }, "unknown option '--fast'" },
        FailureCase { "BlockSizeZero", { "{in}", "{out}", "--block", "0" }, "--block must be" },
        FailureCase { "UnsupportedBits", { "{in}", "{out}", "--bits", "12" }, "--bits must be" },
        FailureCase { "NoOutputGiven", { "{in}" }, "expected an input and an output file" }),
    [] (const testing::TestParamInfo<FailureCase>& testCase) { return std::string (testCase.param.name); });
} // namespace
