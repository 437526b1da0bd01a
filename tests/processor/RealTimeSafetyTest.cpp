/*
 * Checks that processBlock stays off the heap, using AllocationCounter objects that count
 * allocations made from their construction until count() is read. The first two tests measure only
 * processBlock: first across several source and switch combinations, then after a second prepare
 * that pairs a rate of 0 or NaN with a larger block. The third test shows the counter sees each
 * allocation route exactly once, so a count of zero elsewhere means no allocation and not a
 * counter that missed one.
 */
#include "AllocationCounter.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <limits>

#if defined(__MINGW32__)
 #include <malloc.h>
#endif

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

        // The input is exactly the 512-sample block size given to prepare, the limit the test name
        // refers to.
        auto buffer = signals::hitsOverBleed (3, 512);
        juce::MidiBuffer midi;
        int allocations = 0;

        for (int block = 0; block < 200; ++block)
        {
            // The gain is set before this block's counter is built, so any allocation inside set
            // is not counted; only processBlock handling the new gain is measured.
            if (block == 100)
                h.set ("outputgain", 3.0f); // an output-gain ramp mid-stream

            AllocationCounter counter;
            h.processor->processBlock (buffer, midi);
            allocations += counter.count();
        }

        EXPECT_EQ (allocations, 0) << c.name;
    }
}

TEST (RealTimeSafety, ALargerBlockAnnouncedWithARefusedRateAllocatesNothing)
{
    for (const auto rate : { 0.0, std::numeric_limits<double>::quiet_NaN() })
    {
        for (const auto live : { false, true })
        {
            ProcessorHarness h (2, 1);
            h.set ("live", live ? 1.0f : 0.0f);
            h.set ("delta", 1.0f);
            h.set ("sidechain", 1.0f);
            h.prepare (48000.0, 512);
            // After a normal 48 kHz prepare, this one announces 4096 samples with a rate of 0 or
            // NaN. The 4096-sample block that follows must still run without allocating.
            h.prepare (rate, 4096);

            auto buffer = signals::hitsOverBleed (3, 4096);
            juce::MidiBuffer midi;
            AllocationCounter counter;
            h.processor->processBlock (buffer, midi);
            EXPECT_EQ (counter.count(), 0) << "rate " << rate << ", live " << live;
        }
    }
}

namespace
{
// The allocations below escape through these, so no compiler may drop them.
void* volatile escaped = nullptr;
void* (*volatile callMalloc) (std::size_t) = std::malloc;
void* (*volatile callCalloc) (std::size_t, std::size_t) = std::calloc;
void* (*volatile callRealloc) (void*, std::size_t) = std::realloc;

// Over-aligned to 64 bytes, so new WideBlock goes through the aligned operator new rather than the
// plain one.
struct alignas (64) WideBlock
{
    float values[16];
};
} // namespace

TEST (RealTimeSafety, TheCounterSeesEveryWayToTheHeap)
{
    struct Case
    {
        const char* name;
        std::function<void()> allocate;
    };
    const Case cases[] = {
        { "juce::AudioBuffer", []
          {
              // The buffer's sample storage must come to exactly one counted allocation for this
              // case to pass.
              juce::AudioBuffer<float> buffer (2, 512);
              escaped = buffer.getWritePointer (0);
          } },
        { "aligned new", []
          {
              auto* block = new WideBlock();
              escaped = block;
              delete block;
          } },
        { "new", []
          {
              auto* values = new float[64];
              escaped = values;
              delete[] values;
          } },
        { "malloc", [] { escaped = callMalloc (64); std::free (escaped); } },
        { "calloc", [] { escaped = callCalloc (16, 4); std::free (escaped); } },
        { "realloc", [] { escaped = callRealloc (nullptr, 64); std::free (escaped); } },
#if defined(__MINGW32__)
        { "_aligned_malloc", [] { escaped = _aligned_malloc (64, 32); _aligned_free (escaped); } },
        { "__mingw_aligned_malloc", [] { escaped = __mingw_aligned_malloc (64, 32); __mingw_aligned_free (escaped); } },
#endif
    };

    // Exactly once: a way seen twice has a counting wrapper too many on its path.
    for (const auto& c : cases)
    {
        // The counter is built after the case table, so building the std::function entries falls
        // outside the count and only allocate() is measured.
        AllocationCounter counter;
        c.allocate();
        EXPECT_EQ (counter.count(), 1) << c.name;
    }
}
