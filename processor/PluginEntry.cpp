#include "QuelfaProcessor.h"

#include <fftw3.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuelfaProcessor();
}

namespace
{
/** FFTW, linked into the module, keeps its planner's memory in static data.
    When a host unloads the module that memory would be lost to the host for
    good, so it is handed back then; every instance, and so every plan, is gone. */
struct ReleaseFftwAtUnload
{
    ~ReleaseFftwAtUnload() { fftwf_cleanup(); }
} releaseFftwAtUnload;
} // namespace
