/*
 * Runs one analysis, expander and synthesis frame per channel, then one punch-shaper block, all
 * while an allocation counter is alive, and expects it to count zero heap allocations.
 * Preparation, mask filling and signal generation all happen before the counter is created, so
 * only the processing calls are counted.
 */
#include "BandExpander.h"
#include "PunchShaper.h"
#include "SpectralEngine.h"

#include "AllocationCounter.h"
#include "DrumLikeSignal.h"

#include <gtest/gtest.h>

TEST (NoAllocation, FrameAndStagesRunWithoutTheHeap)
{
    SpectralEngine engine;
    engine.prepareWindowAndNorm();
    engine.reset();
    std::fill (std::begin (engine.frameMask), std::end (engine.frameMask), 1.0f);

    BandExpander expander;
    expander.prepare (48000.0);
    auto settings = expander.settings;
    settings.amount = 1.0f;
    expander.configure (settings);

    PunchShaper punch;
    punch.prepare (48000.0);
    auto left = drumLikeSignal (4096, 1), right = drumLikeSignal (4096, 2);
    float* channels[]{left.data(), right.data()};

    AllocationCounter allocations;

    for (int c = 0; c < 2; ++c)
    {
        engine.analyseFrame (engine.inputRings[c], engine.magnitudes[c]);
        expander.process (c, engine.magnitudes[c], engine.frameMask);
        engine.synthesiseFrame (c);
    }

    punch.process (channels, 2, (int)left.size(), 1.0f);

    EXPECT_EQ (allocations.count(), 0);
}
