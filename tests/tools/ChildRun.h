#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <ostream>

namespace tool
{
/** How a program that a test ran ended. JUCE 7's ChildProcess cannot say:
    it reports a child that a signal ended, and one still running when the wait
    gave up, as one that exited with code 0. */
struct Run
{
    std::optional<int> exitCode; // set only when the program exited by itself
    juce::String ending;          // how it ended, in words: "exited with code 1", "ended by signal 9 (Killed)", ...
    juce::String errors;          // what it wrote to stderr

    bool succeeded() const { return exitCode == 0; }

    /** Exited by itself with a code that reports a failure: not a crash, nor a kill. */
    bool failedByItself() const { return exitCode.has_value() && *exitCode != 0; }
};

/** The ending and the errors, for a failed assertion's message. */
std::ostream& operator<< (std::ostream& stream, const Run& run);

/** Runs command (the program, then its arguments) with stdout discarded and
    stderr collected; a program still running after timeoutMs is killed. */
Run runChild (const juce::StringArray& command, int timeoutMs);
} // namespace tool
