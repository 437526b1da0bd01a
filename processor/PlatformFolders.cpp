/*
 * Names the three base folders the plug-in reads and writes, and tests whether a path exists. A
 * function-local static root, set by placeUnderRootForTests, takes precedence in each getter.
 * Without it, Windows asks the shell and other platforms use JUCE's special locations.
 */
#include "PlatformFolders.h"

#include <utility>

#if JUCE_WINDOWS
 #include <windows.h>
 #include <shlobj.h>
#endif

namespace PlatformFolders
{
namespace
{
juce::File& testRoot()
{
    // An empty File here means no test root is set.
    static juce::File root;
    return root;
}

#if JUCE_WINDOWS
/** The shell's folder for a CSIDL value, never created when it is missing. */
juce::File shellFolder (int csidl)
{
    WCHAR path[MAX_PATH + 1] = {};

    // The FALSE argument asks the shell not to create a missing folder; on failure an empty File
    // is returned.
    if (! SHGetSpecialFolderPathW (nullptr, path, csidl, FALSE))
        return {};

    return juce::File (juce::String (path));
}
#endif
} // namespace

juce::File roamingAppData()
{
    if (testRoot() != juce::File())
        return testRoot().getChildFile ("roaming");

   #if JUCE_WINDOWS
    return shellFolder (CSIDL_APPDATA);
   #else
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
   #endif
}

juce::File commonAppData()
{
    if (testRoot() != juce::File())
        return testRoot().getChildFile ("common");

   #if JUCE_WINDOWS
    return shellFolder (CSIDL_COMMON_APPDATA);
   #else
    return juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory);
   #endif
}

juce::File documents()
{
    if (testRoot() != juce::File())
        return testRoot().getChildFile ("documents");

   #if JUCE_WINDOWS
    return shellFolder (CSIDL_PERSONAL);
   #else
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
   #endif
}

bool exists (const juce::File& path)
{
    const auto fullPath = path.getFullPathName();

    // An empty path reports nothing there, without asking the system.
    if (fullPath.isEmpty())
        return false;

   #if JUCE_WINDOWS
    return GetFileAttributesW (fullPath.toWideCharPointer()) != INVALID_FILE_ATTRIBUTES;
   #else
    return path.exists();
   #endif
}

juce::File placeUnderRootForTests (const juce::File& root)
{
    // Hands back the old root so a test can restore it.
    return std::exchange (testRoot(), root);
}
} // namespace PlatformFolders
