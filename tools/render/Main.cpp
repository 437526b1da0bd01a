// quelfa-render: runs an audio file through the Quelfa VST3 module the way a DAW
// would and writes the result. See usageText() for the options.
#include "RenderJob.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace
{
constexpr int usageError = 2;
constexpr int renderError = 1;

/** A one-line bar on stderr, redrawn in place. It appears only once a render has
    taken a second, so short files finish without it. */
class ProgressBar
{
public:
    void show (double fraction)
    {
        const auto percent = juce::jlimit (0, 100, (int) (fraction * 100.0));

        if (percent == lastPercent || juce::Time::getMillisecondCounterHiRes() - startMs < delayMs)
            return;

        lastPercent = percent;
        const auto filled = percent * width / 100;
        std::fprintf (stderr, "\r[%s%s] %3d%%", juce::String::repeatedString ("#", filled).toRawUTF8(),
                      juce::String::repeatedString (" ", width - filled).toRawUTF8(), percent);

        if (percent == 100)
            std::fputc ('\n', stderr);

        std::fflush (stderr);
    }

private:
    static constexpr int width = 40;
    static constexpr double delayMs = 1000.0;
    const double startMs = juce::Time::getMillisecondCounterHiRes();
    int lastPercent = -1;
};

} // namespace

int main (int argc, char* argv[])
{
   #ifdef SIGXFSZ
    // Past a file-size limit a write then fails as on a full disk, with a message and
    // no temporary file left, instead of ending the tool where it stands.
    std::signal (SIGXFSZ, SIG_IGN);
   #endif

    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    quelfa::render::RenderOptions options;

    if (const auto parsed = quelfa::render::parseRenderOptions (arguments, options); parsed.failed())
    {
        std::cerr << "quelfa-render: " << parsed.getErrorMessage() << " (see quelfa-render --help)\n";
        return usageError;
    }

    if (options.showHelp)
    {
        std::cout << quelfa::render::usageText();
        return 0;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    ProgressBar bar;
    std::function<void (double)> progress;

    if (isatty (STDERR_FILENO) != 0)
        progress = [&bar] (double fraction) { bar.show (fraction); };

    if (const auto result = quelfa::render::runRenderJob (options, progress); result.failed())
    {
        std::cerr << "quelfa-render: " << result.getErrorMessage() << "\n";
        return renderError;
    }

    return 0;
}
