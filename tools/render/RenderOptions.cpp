/*
 * Turns the arguments after the program name into RenderOptions and supplies the help text.
 * parseRenderOptions starts from the struct's defaults plus the built module and walks the
 * arguments once. Each option takes the next argument as its value, and everything else is
 * collected as a file argument; there must be exactly two of those, input then output. The first
 * bad argument stops parsing with a one-line reason, leaving options partly filled.
 */
#include "RenderOptions.h"

namespace quelfa::render
{
namespace
{
// Every path argument, from the two files to --sidechain and --plugin, goes through here.
juce::File fileFromArgument (const juce::String& argument)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (argument);
}

bool parseWholeNumber (const juce::String& text, int low, int high, int& result)
{
    // Only digits, at most nine of them, so getIntValue cannot overflow an int; signs, spaces and
    // decimals fail. "0512" gives 512, "10000000000" fails on length. result is written even when
    // out of range, so callers must stop on false.
    if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 9)
        return false;

    result = text.getIntValue();
    return result >= low && result <= high;
}
} // namespace

const juce::StringArray& drumNames()
{
    // The order is the source index: indexOf gives "snare" 1, matching the default drum.
    static const juce::StringArray names { "kick", "snare", "snare-bottom", "toms" };
    return names;
}

juce::File builtPluginFile()
{
    return juce::File (QUELFA_DEFAULT_PLUGIN);
}

juce::Result parseRenderOptions (const juce::StringArray& arguments, RenderOptions& options)
{
    // Set before the loop so that a --plugin anywhere in the arguments replaces it.
    options.plugin = builtPluginFile();
    juce::StringArray files;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        // Returns at once, skipping the file count and any later bad arguments.
        if (argument == "-h" || argument == "--help")
        {
            options.showHelp = true;
            return juce::Result::ok();
        }

        // A lone "-" counts as a file argument rather than an option.
        if (! argument.startsWith ("-") || argument == "-")
        {
            files.add (argument);
            continue;
        }

        static const juce::StringArray optionsWithValue { "--drum", "--set", "--sidechain", "--block", "--bits", "--plugin" };

        if (! optionsWithValue.contains (argument))
            return juce::Result::fail ("unknown option '" + argument + "'");

        if (i + 1 >= arguments.size())
            return juce::Result::fail (argument + " needs a value");

        // The next argument is taken even if it starts with "-": "--drum --set" looks up the drum
        // "--set".
        const auto value = arguments[++i];

        if (argument == "--drum")
        {
            options.drum = drumNames().indexOf (value);

            if (options.drum < 0)
                return juce::Result::fail ("unknown drum '" + value + "' (use " + drumNames().joinIntoString (", ") + ")");
        }
        else if (argument == "--set")
        {
            // Splits at the first '=', so the value may hold more; "debleed = 80" gives
            // ("debleed", "80"). An empty value passes here and is judged by setParameter.
            const auto id = value.upToFirstOccurrenceOf ("=", false, false).trim();

            if (! value.contains ("=") || id.isEmpty())
                return juce::Result::fail ("--set expects ID=VALUE, got '" + value + "'");

            // Repeats are kept in order and applied in that order, so the last one for an ID wins.
            options.settings.emplace_back (id, value.fromFirstOccurrenceOf ("=", false, false).trim());
        }
        else if (argument == "--sidechain")
        {
            // Only stored; whether it exists is checked when the job opens it.
            options.sidechain = fileFromArgument (value);
        }
        else if (argument == "--block")
        {
            if (! parseWholeNumber (value, 1, maximumBlockSize, options.blockSize))
                return juce::Result::fail ("--block must be a whole number from 1 to " + juce::String (maximumBlockSize) + ", got '" + value + "'");
        }
        else if (argument == "--bits")
        {
            // Exact strings, so "024" and "+16" fail.
            if (value != "16" && value != "24" && value != "32")
                return juce::Result::fail ("--bits must be 16, 24 or 32, got '" + value + "'");

            options.bitsPerSample = value.getIntValue();
        }
        else
        {
            options.plugin = fileFromArgument (value);
        }
    }

    if (files.size() != 2)
        return juce::Result::fail ("expected an input and an output file, got " + juce::String (files.size()) + " file argument(s)");

    options.input = fileFromArgument (files[0]);
    options.output = fileFromArgument (files[1]);
    return juce::Result::ok();
}

juce::String usageText()
{
    // The defaults and the 4096 written here must be kept in step with RenderOptions and
    // maximumBlockSize by hand.
    return "Usage: quelfa-render IN OUT [options]\n"
           "\n"
           "Runs IN through the Quelfa VST3 module, loaded as a DAW loads it, and writes OUT.\n"
           "IN is a mono or stereo WAV or AIFF file (FLAC is not supported). OUT is a WAV file\n"
           "at IN's sample rate, as long as IN and aligned with it: the plug-in's latency is\n"
           "compensated.\n"
           "\n"
           "Options:\n"
           "  --drum NAME       the drum on the track: kick, snare (the snare top; default),\n"
           "                    snare-bottom or toms\n"
           "  --set ID=VALUE    set a parameter in its own units; repeatable, e.g.\n"
           "                    --set debleed=80 --set reduction=-24 --set live=1\n"
           "                    switches take 0 or 1; a value outside the range is an error\n"
           "  --sidechain FILE  feed FILE (mono or stereo, IN's sample rate) to the sidechain\n"
           "                    input; the gate listens to it only with --set sidechain=1\n"
           "  --block N         block size in samples, 1 to 4096 (default 512)\n"
           "  --bits 16|24|32   OUT as 16- or 24-bit integers or 32-bit float (default 32)\n"
           "  --plugin PATH     the Quelfa.vst3 to load (default: this build's module,\n"
           "                    " + builtPluginFile().getFullPathName() + ")\n"
           "  -h, --help        show this text\n"
           "\n"
           "Parameter IDs: debleed, reduction, threshold, sustain, live, punch, delta\n"
           "(Listen Removed), ghost, sidechain, bypass, gateattack, gatehold, gatetolerance,\n"
           "gatelookahead, gatelow_kick, gatehigh_kick, gatelow_snare, gatehigh_snare,\n"
           "gatelow_bottom, gatehigh_bottom, gatelow_toms, gatehigh_toms, outputgain.\n";
}
} // namespace quelfa::render
