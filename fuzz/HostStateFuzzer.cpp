// setStateInformation on bytes from anywhere: a host hands us whatever a
// project file holds, and a shared project may be crafted.
#include "FuzzSupport.h"

#include <climits>

namespace
{
fuzzing::ProcessingFixture& fixture()
{
    static fuzzing::ProcessingFixture instance;
    return instance;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzing::startJuceForTheWholeRun();
    fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > INT_MAX)
        return 0;

    auto& f = fixture();
    f.processor.setStateInformation (data, (int) size);
    fuzzing::requireSaneSettings (f.processor);
    f.requireFiniteBlock();
    f.resetToFresh();
    return 0;
}
