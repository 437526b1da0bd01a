#include "AllocationCounter.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

TEST (RealTimeSafety, ProcessBlockAllocatesNothingWithinThePreparedBlockSize)
{
    struct Case
    {
        const char* name;
        int source;
        bool live, delta, bypass, sidechain;
    };
    const Case cases[] = {
        { "snare full precision", 1, false, false, false, false },
        { "kick listen removed", 0, false, true, false, false },
        { "toms live listen removed", 3, true, true, false, false },
        { "bypassed", 2, false, false, true, false },
        { "keyed by sidechain", 1, false, false, false, true },
    };

    for (const auto& c : cases)
    {
        ProcessorHarness h (2, 1);
        h.processor->currentSource = c.source;
        h.set ("live", c.live ? 1.0f : 0.0f);
        h.set ("delta", c.delta ? 1.0f : 0.0f);
        h.set ("bypass", c.bypass ? 1.0f : 0.0f);
        h.set ("sidechain", c.sidechain ? 1.0f : 0.0f);
        h.set ("outputgain", -6.0f);
        h.prepare (48000.0, 512);

        auto buffer = signals::hitsOverBleed (3, 512);
        juce::MidiBuffer midi;
        int allocations = 0;

        for (int block = 0; block < 200; ++block)
        {
            if (block == 100)
                h.set ("outputgain", 3.0f); // an output-gain ramp mid-stream

            AllocationCounter counter;
            h.processor->processBlock (buffer, midi);
            allocations += counter.count();
        }

        EXPECT_EQ (allocations, 0) << c.name;
    }
}
