#pragma once

#include <juce_core/juce_core.h>

/** The few per-user and shared folders the plug-in looks in. Each returns an
    empty File when the platform cannot name the folder. */
namespace PlatformFolders
{
/** The user's roaming application data (on Linux ~/.config). */
juce::File roamingAppData();

/** Application data shared by all users of the machine. */
juce::File commonAppData();

/** The user's documents folder. */
juce::File documents();

/** True when something (file or folder) exists at the path. */
bool exists (const juce::File& path);

/** Test processes that run side by side would share the system's folders, and on
    Windows no environment variable moves them: a test process calls this once,
    before any folder is asked for, and the three folders then become the
    sub-folders "roaming", "common" and "documents" of root. An empty root goes
    back to the system's folders. Returns the root it replaces. */
juce::File placeUnderRootForTests (const juce::File& root);
} // namespace PlatformFolders
