// The tool tests' runner tells a program that exited from one that crashed,
// was killed or hung, so a failing render test says what happened.
#include "ChildRun.h"

#include <gtest/gtest.h>

#if ! JUCE_WINDOWS
 #include <sys/resource.h>

namespace
{
/** Core dumps on for this process and its children, as far as the hard limit
    allows, as on a desktop that keeps them; the old limit comes back after. */
class CoreDumpsKept
{
public:
    CoreDumpsKept()
    {
        getrlimit (RLIMIT_CORE, &saved);
        auto kept = saved;
        kept.rlim_cur = kept.rlim_max;
        setrlimit (RLIMIT_CORE, &kept);
    }

    ~CoreDumpsKept() { setrlimit (RLIMIT_CORE, &saved); }

    CoreDumpsKept (const CoreDumpsKept&) = delete;
    CoreDumpsKept& operator= (const CoreDumpsKept&) = delete;

private:
    rlimit saved {};
};

/** The files in the working folder named as the kernel names a core ("core", "core.1234"). */
juce::String coreFilesHere()
{
    juce::StringArray names;

    for (const auto& file : juce::File::getCurrentWorkingDirectory().findChildFiles (juce::File::findFiles, false, "core*"))
        if (file.getFileName() == "core" || file.getFileName().startsWith ("core."))
            names.add (file.getFileName());

    names.sort (false);
    return names.joinIntoString (", ");
}

/** "..." at the end of what is expected stands for whatever else a program that
    never stops printing wrote. */
bool startsAsExpected (const juce::String& actual, const juce::String& expected)
{
    return expected.endsWith ("...") ? actual.startsWith (expected.dropLastCharacters (3)) : actual == expected;
}
} // namespace

TEST (ChildRun, SaysHowTheProgramEnded)
{
    const CoreDumpsKept coreDumpsKept;
    const auto coresBefore = coreFilesHere();

    const struct
    {
        const char* name;
        juce::StringArray command;
        int timeoutMs;
        std::optional<int> exitCode;
        juce::String ending;
        juce::String errors;
    } cases[] = {
        { "success", { "/bin/sh", "-c", "exit 0" }, 60000, 0, "exited with code 0", "" },
        { "failure with a message", { "/bin/sh", "-c", "echo 'no such file' >&2; exit 3" }, 60000, 3, "exited with code 3", "no such file\n" },
        { "output only on stdout", { "/bin/sh", "-c", "echo quiet; exit 1" }, 60000, 1, "exited with code 1", "" },
        { "killed", { "/bin/sh", "-c", "echo started >&2; kill -KILL $$" }, 60000, {}, "ended by signal 9 (Killed)", "started\n" },
        // Its own limit keeps the crash from leaving a core file behind.
        { "crashed", { "/bin/sh", "-c", "ulimit -c 0; kill -SEGV $$" }, 60000, {}, "ended by signal 11 (Segmentation fault)", "" },
        { "hung", { "/bin/sh", "-c", "exec sleep 30" }, 300, {}, "was still running after 0.3 s and was killed", "" },
        { "hung with stderr closed", { "/bin/sh", "-c", "exec sleep 30 2>&-" }, 300, {}, "was still running after 0.3 s and was killed", "" },
        { "hung and printing", { "/bin/sh", "-c", "while :; do echo hung; done >&2" }, 300, {}, "was still running after 0.3 s and was killed", "hung\nhung\n..." },
        { "not found", { "/nonexistent/program" }, 60000, {}, "did not start (No such file or directory)", "" },
    };

    for (const auto& c : cases)
    {
        const auto run = tool::runChild (c.command, c.timeoutMs);

        // Whether a core was dumped is the machine's choice (a core limit, a collector
        // such as systemd-coredump or apport), not the program's.
        EXPECT_EQ (run.ending.upToFirstOccurrenceOf (", core dumped", false, false), c.ending) << c.name;
        EXPECT_EQ (run.exitCode, c.exitCode) << c.name;
        EXPECT_TRUE (startsAsExpected (run.errors, c.errors)) << c.name << ": " << run.errors.substring (0, 200);
        EXPECT_EQ (run.succeeded(), c.exitCode == 0) << c.name;
        EXPECT_EQ (run.failedByItself(), c.exitCode.has_value() && *c.exitCode != 0) << c.name;
    }

    EXPECT_EQ (coreFilesHere(), coresBefore);
}
#endif
