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
} // namespace PlatformFolders
