/*
 * Runs a program as a child with stdout sent to the null device and stderr captured through a
 * pipe, waits up to a timeout, and turns how it ended into a Run: an exit code only for a normal
 * exit, plus a sentence for an exit, signal, exception, timeout or failure to start. On Windows, a
 * reader thread drains the pipe while the main thread waits on the process handle. Elsewhere, the
 * pipe is polled until end of file or the deadline, then the child is reaped with waitpid and
 * killed with SIGKILL once past the deadline. Both close the parent's copy of the write end right
 * after starting, since the read end reports its end only once every writer has closed.
 */
#include "ChildRun.h"

#include <string>
#include <vector>

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>

 #include <thread>
#else
 #include <cerrno>
 #include <cmath>
 #include <csignal>
 #include <cstring>
 #include <fcntl.h>
 #include <poll.h>
 #include <spawn.h>
 #include <sys/wait.h>
 #include <unistd.h>

// The current environment, handed to posix_spawnp so the child inherits it.
extern char** environ;
#endif

namespace tool
{
// Blank or whitespace-only stderr counts as nothing; otherwise the text follows on its own lines
// with trailing whitespace trimmed.
std::ostream& operator<< (std::ostream& stream, const Run& run)
{
    stream << "the program " << run.ending;

    if (run.errors.trim().isEmpty())
        return stream << "; nothing on stderr";

    return stream << "; on stderr:\n" << run.errors.trimEnd();
}

namespace
{
// Seconds keep their fraction: 300 ms gives "0.3 s", the text the tests expect.
juce::String stillRunning (int timeoutMs)
{
    return "was still running after " + juce::String (timeoutMs / 1000.0) + " s and was killed";
}
} // namespace

#if JUCE_WINDOWS

namespace
{
/** One argument of a command line, quoted so that the program's C runtime reads it back unchanged. */
juce::String quotedArgument (const juce::String& argument)
{
    // An empty argument still goes through the quoting path, since left bare it would vanish from
    // the command line.
    if (argument.isNotEmpty() && ! argument.containsAnyOf (" \t\n\v\""))
        return argument;

    juce::String quoted ("\"");
    // Backslashes are counted, not written, until the next character shows whether they stand
    // before a quote.
    int backslashes = 0;

    for (const auto character : argument)
    {
        if (character == '\\')
        {
            ++backslashes;
            continue;
        }

        // Backslashes double only before a quote, which gets one of its own.
        quoted << juce::String::repeatedString ("\\", character == '"' ? backslashes * 2 + 1 : backslashes)
               << juce::String::charToString (character);
        backslashes = 0;
    }

    return quoted + juce::String::repeatedString ("\\", backslashes * 2) + "\"";
}
} // namespace

Run runChild (const juce::StringArray& command, int timeoutMs)
{
    Run run;
    // Inheritable, so the child gets the write end and the null device; the read end is taken back
    // out just below.
    SECURITY_ATTRIBUTES inheritable { sizeof (SECURITY_ATTRIBUTES), nullptr, TRUE };
    HANDLE readEnd = nullptr, writeEnd = nullptr;

    if (! CreatePipe (&readEnd, &writeEnd, &inheritable, 0))
    {
        run.ending = "did not start: no pipe (error " + juce::String ((int) GetLastError()) + ")";
        return run;
    }

    SetHandleInformation (readEnd, HANDLE_FLAG_INHERIT, 0);
    // The null device serves as stdin and stdout; if it cannot be opened, the handle is
    // INVALID_HANDLE_VALUE, which is checked before it is closed.
    const auto nothing = CreateFileW (L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                      OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW startup {};
    startup.cb = sizeof (startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing;
    startup.hStdOutput = nothing;
    startup.hStdError = writeEnd;

    juce::StringArray arguments;

    for (const auto& argument : command)
        arguments.add (quotedArgument (argument));

    // CreateProcessW may write into the command line, so it gets a modifiable buffer.
    std::wstring line (arguments.joinIntoString (" ").toWideCharPointer());
    PROCESS_INFORMATION process {};
    const auto started = CreateProcessW (nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                                         &startup, &process);
    // Saved at once, before the CloseHandle calls can change the last error.
    const auto startError = GetLastError();

    // The child holds its own copies; the pipe ends when the child's copy closes.
    CloseHandle (writeEnd);

    if (nothing != INVALID_HANDLE_VALUE)
        CloseHandle (nothing);

    if (! started)
    {
        CloseHandle (readEnd);
        run.ending = "did not start (error " + juce::String ((int) startError) + ")";
        return run;
    }

    std::string errors;
    // Draining on its own thread keeps a child that writes more than the pipe holds from stalling
    // while the main thread waits.
    std::thread reader ([&errors, readEnd]
                        {
                            char buffer[4096];
                            DWORD count = 0;

                            // ReadFile fails with a broken pipe once every copy of the write end
                            // has closed, which ends the loop.
                            while (ReadFile (readEnd, buffer, sizeof (buffer), &count, nullptr) && count > 0)
                                errors.append (buffer, count);
                        });

    // Any result other than WAIT_OBJECT_0, a failed wait included, is treated as a timeout.
    const auto timedOut = WaitForSingleObject (process.hProcess, (DWORD) timeoutMs) != WAIT_OBJECT_0;

    if (timedOut)
    {
        TerminateProcess (process.hProcess, 1);
        // Waiting for the termination to finish makes sure the child's write end is closed before
        // the reader is joined.
        WaitForSingleObject (process.hProcess, INFINITE);
    }

    reader.join();
    run.errors = juce::String::fromUTF8 (errors.data(), (int) errors.size());

    DWORD code = 0;
    GetExitCodeProcess (process.hProcess, &code);
    CloseHandle (process.hThread);
    CloseHandle (process.hProcess);
    CloseHandle (readEnd);

    // A timeout takes precedence, since the code after TerminateProcess is just the 1 passed to
    // it.
    if (timedOut)
        run.ending = stillRunning (timeoutMs);
    else if ((code & 0xC0000000u) == 0xC0000000u) // an NTSTATUS error: an exception nobody handled
        run.ending = "ended by exception 0x" + juce::String::toHexString ((int) code).toUpperCase();
    else
    {
        run.exitCode = (int) code;
        run.ending = "exited with code " + juce::String (run.exitCode.value());
    }

    return run;
}

#else

namespace
{
// Text for an errno value, as in "No such file or directory".
juce::String describeError (int error)
{
    return std::strerror (error);
}

/** Reads from fd until its end or the deadline; false when the deadline came first. */
bool readUntilEnd (int fd, double deadline, juce::MemoryOutputStream& text)
{
    for (;;)
    {
        // Recomputed each pass, so interrupted polls and partial reads never extend the deadline.
        const auto left = deadline - juce::Time::getMillisecondCounterHiRes();

        if (left <= 0.0)
            return false;

        pollfd descriptor { fd, POLLIN, 0 };
        // Rounded up, so 0.4 ms left waits 1 ms instead of a zero timeout that returns at once.
        const auto ready = poll (&descriptor, 1, (int) std::ceil (left));

        // A poll error other than an interruption ends reading as if at end of file, leaving the
        // wait to decide how the child ended.
        if (ready < 0 && errno != EINTR)
            return true;

        // Timed out or interrupted: the top of the loop checks the deadline again.
        if (ready <= 0)
            continue;

        char buffer[4096];
        const auto count = read (fd, buffer, sizeof (buffer));

        if (count > 0)
            text.write (buffer, (size_t) count);
        else if (count == 0 || errno != EINTR)
            return true;
    }
}
} // namespace

Run runChild (const juce::StringArray& command, int timeoutMs)
{
    Run run;
    int pipeEnds[2] = {};

    // O_CLOEXEC keeps both pipe ends out of the child; only the stderr duplicate made by dup2
    // survives the exec.
    if (pipe2 (pipeEnds, O_CLOEXEC) != 0)
    {
        run.ending = "did not start: no pipe (" + describeError (errno) + ")";
        return run;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // Stdout goes to /dev/null; stdin is left as inherited.
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDERR_FILENO);

    // The strings live in their own vector, so the pointers in argv stay valid through the spawn.
    std::vector<std::string> arguments;

    for (const auto& argument : command)
        arguments.push_back (argument.toStdString());

    std::vector<char*> argv;

    for (auto& argument : arguments)
        argv.push_back (argument.data());

    argv.push_back (nullptr);

    pid_t pid = 0;
    // posix_spawnp searches PATH and returns an error number instead of setting errno; a missing
    // program becomes "did not start (No such file or directory)".
    const auto spawnError = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    // Closing the parent's write end lets reading see end of file once the child's copy closes.
    close (pipeEnds[1]);

    if (spawnError != 0)
    {
        close (pipeEnds[0]);
        run.ending = "did not start (" + describeError (spawnError) + ")";
        return run;
    }

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    juce::MemoryOutputStream errors;
    // false means the deadline came before stderr reached its end.
    auto pastDeadline = ! readUntilEnd (pipeEnds[0], deadline, errors);
    run.errors = errors.toString();

    // With stderr closed the program is ending; one that has not ended by the deadline
    // is killed. The pipe stays open until it is reaped: closed before, a program still
    // printing would die of SIGPIPE first and read as a crash.
    int status = 0;
    auto killed = false;

    for (;;)
    {
        // The kill is sent once; it is tried again only if it failed.
        if (pastDeadline && ! killed)
            killed = kill (pid, SIGKILL) == 0;

        // Past the deadline, the child has been killed, so the wait blocks. Before it, WNOHANG
        // lets the loop watch the clock for a child that closed stderr but keeps running.
        const auto reaped = waitpid (pid, &status, pastDeadline ? 0 : WNOHANG);

        if (reaped == pid)
            break;

        if (reaped < 0 && errno != EINTR)
        {
            run.ending = "could not be waited for (" + describeError (errno) + ")";
            close (pipeEnds[0]);
            return run;
        }

        // Still running: the clock is checked every 2 ms until the deadline, then the loop goes
        // back to kill.
        if (reaped == 0)
        {
            if (juce::Time::getMillisecondCounterHiRes() >= deadline)
                pastDeadline = true;
            else
                juce::Thread::sleep (2);
        }
    }

    close (pipeEnds[0]);

    // A timeout is reported only if the SIGKILL is what ended the child; one that exited or died
    // otherwise in the meantime reports that instead.
    if (killed && WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL)
    {
        run.ending = stillRunning (timeoutMs);
    }
    else if (WIFEXITED (status))
    {
        run.exitCode = WEXITSTATUS (status);
        run.ending = "exited with code " + juce::String (run.exitCode.value());
    }
    else if (WIFSIGNALED (status))
    {
        const auto signal = WTERMSIG (status);
        // strsignal gives the system's name for the signal, as in "Killed" for 9.
        run.ending = "ended by signal " + juce::String (signal) + " (" + juce::String (strsignal (signal)) + ")"
                     + (WCOREDUMP (status) ? ", core dumped" : "");
    }
    else
    {
        // Neither an exit nor a signal: the raw status number is reported.
        run.ending = "ended with wait status " + juce::String (status);
    }

    return run;
}

#endif
} // namespace tool
