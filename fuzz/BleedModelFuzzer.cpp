// BleedModel::loadFromMemory on any bytes (model files are looked for in user
// folders), then computeMask on whatever loads.
#include "BleedModel.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

/** Whatever the blob holds, the frame composition gets gains it can use; a
    failure is a crash to libFuzzer, which keeps the input. */
void requireGains (const std::vector<float>& mask)
{
    for (auto value : mask)
    {
        if (! (value >= 0.0f && value <= 1.0f))
        {
            std::fprintf (stderr, "quelfa fuzz check failed: mask value %g is no gain in 0..1\n", (double) value);
            std::abort();
        }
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
        {
            model.computeMask (channel, magnitudes.data(), mask.data(), model.numBins);
            requireGains (mask);
        }
    }

    model.resetState();
    model.computeMask (0, magnitudes.data(), mask.data(), model.numBins);
    requireGains (mask);
    return 0;
}
