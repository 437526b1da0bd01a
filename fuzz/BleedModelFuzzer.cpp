// BleedModel::loadFromMemory on any bytes (model files are looked for in user
// folders), then computeMask on whatever loads.
#include "BleedModel.h"

#include <cstdint>
#include <vector>

namespace
{
/** Silence, an ordinary falling spectrum and very loud bins: frames that drive
    the running mean, the log features and the recurrent state to their edges. */
void fillFrame (std::vector<float>& magnitudes, int frame)
{
    for (std::size_t bin = 0; bin < magnitudes.size(); ++bin)
    {
        const auto falling = 10.0f / (1.0f + (float) bin);
        magnitudes[bin] = frame == 0 ? 0.0f : frame == 2 ? 1.0e18f : falling;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    BleedModel model;

    if (! model.loadFromMemory (data, size))
        return 0;

    const auto bins = (std::size_t) model.numBins;
    std::vector<float> magnitudes (bins), mask (bins);

    for (int frame = 0; frame < 4; ++frame)
    {
        fillFrame (magnitudes, frame);

        for (int channel = 0; channel < 2; ++channel)
            model.computeMask (channel, magnitudes.data(), mask.data(), model.numBins);
    }

    model.resetState();
    model.computeMask (0, magnitudes.data(), mask.data(), model.numBins);
    return 0;
}
