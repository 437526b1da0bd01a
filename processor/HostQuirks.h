#pragma once

#include <juce_core/juce_core.h>

/** Faults of particular hosts that the plug-in has to work around, found by
    looking at the process it was loaded into. */
namespace HostQuirks
{
/** True inside Ardour before 7.4 (looked up once per process). On a mono track
    with Strict I/O that Ardour asks for stereo in and mono out, ignores the
    refusal and keeps sending the stereo buffers it first read; JUCE's wrapper
    rejects every such block and the track goes silent. Without a mono main
    layout it runs the plug-in in stereo and the track plays. */
bool refusesMonoMainBus();

/** True when an Ardour of this ARDOUR::revision text ("7.3.0~ds0-1",
    "7.3-27-g1234abcd", "8.1") has that fault: versions before 7.4. Text that
    does not start with a version has not. */
bool ardourRevisionIgnoresRefusedLayouts (const juce::String& revision);

/** ARDOUR::revision of the Ardour library loaded in this process, or empty. */
juce::String ardourRevision();

#if JUCE_WINDOWS
/** createSnapshot (CreateToolhelp32Snapshot) of this process's modules, tried
    again a few times while it fails with ERROR_BAD_LENGTH; a HANDLE, which is
    INVALID_HANDLE_VALUE when every attempt failed. */
void* snapshotProcessModules (void* (__stdcall* createSnapshot) (unsigned long flags, unsigned long processId));
#endif
} // namespace HostQuirks
