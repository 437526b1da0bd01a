// The Ardour check's walk over the process's modules: Toolhelp's snapshot can
// fail for a moment while the process loads modules, and the answer is kept.
#include "HostQuirks.h"

#include <gtest/gtest.h>

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>
#include <tlhelp32.h>

namespace
{
int failuresLeft = 0;
DWORD failure = 0;
int calls = 0;

/** Fails failuresLeft times with failure, then takes the real snapshot. */
void* __stdcall flakySnapshot (unsigned long flags, unsigned long processId)
{
    ++calls;

    if (failuresLeft > 0)
    {
        --failuresLeft;
        SetLastError (failure);
        return INVALID_HANDLE_VALUE;
    }

    return CreateToolhelp32Snapshot (flags, processId);
}
} // namespace

TEST (HostQuirks, TheModuleSnapshotIsRetriedOnlyWhileTheProcessChanges)
{
    const struct
    {
        const char* name;
        int failures;
        DWORD error;
        bool taken;
        int expectedCalls;
    } cases[] = {
        { "a passing failure", 3, ERROR_BAD_LENGTH, true, 4 },
        { "a lasting failure", 1000, ERROR_BAD_LENGTH, false, 10 },
        { "another error", 1, ERROR_ACCESS_DENIED, false, 1 },
        { "no failure", 0, 0, true, 1 },
    };

    for (const auto& c : cases)
    {
        failuresLeft = c.failures;
        failure = c.error;
        calls = 0;

        const auto snapshot = HostQuirks::snapshotProcessModules (flakySnapshot);
        EXPECT_EQ (snapshot != INVALID_HANDLE_VALUE, c.taken) << c.name;
        EXPECT_EQ (calls, c.expectedCalls) << c.name;

        if (snapshot != INVALID_HANDLE_VALUE)
        {
            // The snapshot is the real one: this test program is among its modules.
            MODULEENTRY32W module {};
            module.dwSize = sizeof (module);
            EXPECT_TRUE (Module32FirstW (snapshot, &module)) << c.name;
            CloseHandle (snapshot);
        }
    }
}
