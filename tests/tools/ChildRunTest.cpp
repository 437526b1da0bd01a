// The tool tests' runner tells a program that exited from one that crashed,
// was killed or hung, so a failing render test says what happened.
#include "ChildRun.h"

#include <gtest/gtest.h>

#if ! JUCE_WINDOWS
TEST (ChildRun, SaysHowTheProgramEnded)
{
    const struct
    {
        const char* name;
        juce::StringArray command;
        int timeoutMs;
        std::optional<int> exitCode;
        const char* ending;
        const char* errors;
    } cases[] = {
        { "success", { "/bin/sh", "-c", "exit 0" }, 60000, 0, "exited with code 0", "" },
        { "failure with a message", { "/bin/sh", "-c", "echo 'no such file' >&2; exit 3" }, 60000, 3, "exited with code 3", "no such file\n" },
        { "output only on stdout", { "/bin/sh", "-c", "echo quiet; exit 1" }, 60000, 1, "exited with code 1", "" },
        { "killed", { "/bin/sh", "-c", "echo started >&2; kill -KILL $$" }, 60000, {}, "ended by signal 9 (Killed)", "started\n" },
        { "crashed", { "/bin/sh", "-c", "kill -SEGV $$" }, 60000, {}, "ended by signal 11 (Segmentation fault)", "" },
        { "hung", { "/bin/sh", "-c", "exec sleep 30" }, 300, {}, "was still running after 0.3 s and was killed", "" },
        { "hung with stderr closed", { "/bin/sh", "-c", "exec sleep 30 2>&-" }, 300, {}, "was still running after 0.3 s and was killed", "" },
        { "not found", { "/nonexistent/program" }, 60000, {}, "did not start (No such file or directory)", "" },
    };

    for (const auto& c : cases)
    {
        const auto run = tool::runChild (c.command, c.timeoutMs);
        EXPECT_EQ (run.exitCode, c.exitCode) << c.name;
        EXPECT_EQ (run.ending, c.ending) << c.name;
        EXPECT_EQ (run.errors, c.errors) << c.name;
        EXPECT_EQ (run.succeeded(), c.exitCode == 0) << c.name;
        EXPECT_EQ (run.failedByItself(), c.exitCode.has_value() && *c.exitCode != 0) << c.name;
    }
}
#endif
