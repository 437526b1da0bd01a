#include "HostQuirks.h"

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
 #include <tlhelp32.h>
#elif JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <dlfcn.h>
#endif

#include <cstring>

namespace HostQuirks
{
namespace
{
// libardour exports `const char* ARDOUR::revision`; Ardour is built with GCC or
// clang on every platform, so the name is mangled the same way everywhere.
constexpr const char* revisionSymbol = "_ZN6ARDOUR8revisionE";

/** The address of ARDOUR::revision in this process, or null. */
const void* findRevisionVariable()
{
#if JUCE_WINDOWS
    // libardour is one of the host's DLLs; its file name differs between builds.
    const auto snapshot = snapshotProcessModules (CreateToolhelp32Snapshot);

    if (snapshot == INVALID_HANDLE_VALUE)
        return nullptr;

    const void* found = nullptr;
    MODULEENTRY32W module {};
    module.dwSize = sizeof (module);

    for (auto more = Module32FirstW (snapshot, &module); more && found == nullptr; more = Module32NextW (snapshot, &module))
    {
        if (const auto procedure = GetProcAddress (module.hModule, revisionSymbol))
            std::memcpy (&found, &procedure, sizeof (found)); // an exported variable, not a function
    }

    CloseHandle (snapshot);
    return found;
#elif JUCE_LINUX || JUCE_BSD || JUCE_MAC
    // libardour is linked into the host's executable, so it is in the global scope.
    return dlsym (RTLD_DEFAULT, revisionSymbol);
#else
    return nullptr; // no Ardour is known here
#endif
}

/** The leading run of digits of text from index, as a number; -1 when there is none. */
int readNumber (const juce::String& text, int& index)
{
    const auto start = index;
    auto value = 0;

    while (index < text.length() && juce::CharacterFunctions::isDigit (text[index]) && index - start < 6)
        value = value * 10 + (text[index++] - '0');

    return index > start ? value : -1;
}
} // namespace

#if JUCE_WINDOWS
void* snapshotProcessModules (void* (__stdcall* createSnapshot) (unsigned long flags, unsigned long processId))
{
    // While the process loads or unloads a module the snapshot can fail with
    // ERROR_BAD_LENGTH, which Toolhelp's documentation says to retry; the answer
    // is kept for the life of the process, so a passing failure must not decide it.
    constexpr int attempts = 10;

    for (int attempt = 1;; ++attempt)
    {
        const auto snapshot = createSnapshot (TH32CS_SNAPMODULE, GetCurrentProcessId());

        if (snapshot != INVALID_HANDLE_VALUE || GetLastError() != ERROR_BAD_LENGTH || attempt == attempts)
            return snapshot;

        Sleep (1);
    }
}
#endif

bool ardourRevisionIgnoresRefusedLayouts (const juce::String& revision)
{
    auto index = 0;
    const auto major = readNumber (revision, index);

    if (major < 0 || index >= revision.length() || revision[index++] != '.')
        return false;

    const auto minor = readNumber (revision, index);

    if (minor < 0)
        return false;

    return major < 7 || (major == 7 && minor < 4);
}

juce::String ardourRevision()
{
    const auto* variable = static_cast<const char* const*> (findRevisionVariable());

    if (variable == nullptr || *variable == nullptr)
        return {};

    // A version string; anything longer is not what this looks for.
    return juce::String::fromUTF8 (*variable, (int) strnlen (*variable, 64));
}

bool refusesMonoMainBus()
{
    static const bool refuses = ardourRevisionIgnoresRefusedLayouts (ardourRevision());
    return refuses;
}
} // namespace HostQuirks
