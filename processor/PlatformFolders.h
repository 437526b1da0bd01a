#pragma once

#include <juce_core/juce_core.h>

/** The few per-user and shared folders the plug-in looks in: on Windows the
    shell's, never created here; elsewhere JUCE's special locations. Each returns
    an empty File when the platform cannot name the folder. */
namespace PlatformFolders
{
/** The user's roaming application data (CSIDL_APPDATA; on Linux ~/.config). */
juce::File roamingAppData();

/** Application data shared by all users of the machine (CSIDL_COMMON_APPDATA). */
juce::File commonAppData();

/** The user's documents folder (CSIDL_PERSONAL). */
juce::File documents();

/** True when something (file or folder) exists at the path. */
bool exists (const juce::File& path);

/** Test processes that run side by side would share the system's folders, and on
    Windows no environment variable moves them: a test process calls this on its
    main thread, while no processor is being made, and the three folders then
    become the sub-folders "roaming", "common" and "documents" of root. An empty
    root goes back to the system's folders. Returns the root it replaces. */
juce::File placeUnderRootForTests (const juce::File& root);
} // namespace PlatformFolders
