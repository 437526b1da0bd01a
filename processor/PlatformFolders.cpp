#include "PlatformFolders.h"

namespace PlatformFolders
{
juce::File roamingAppData()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

juce::File commonAppData()
{
    return juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory);
}

juce::File documents()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

bool exists (const juce::File& path)
{
    return path.getFullPathName().isNotEmpty() && path.exists();
}
} // namespace PlatformFolders
