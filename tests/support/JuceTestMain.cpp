// Test entry point: folders of the test process's own for the model folders and
// presets, so no test touches a real user's files, and a JUCE message manager
// on the test thread.
#include "PlatformFolders.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    const auto home = juce::File::createTempFile ("quelfa-home");
    home.createDirectory();

   #if JUCE_WINDOWS
    // The shell names these folders whatever the environment says.
    PlatformFolders::placeUnderRootForTests (home);
   #else
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
   #endif

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    home.deleteRecursively();
    return result;
}
