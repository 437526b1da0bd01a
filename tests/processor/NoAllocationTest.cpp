/*
 * Checks that TailShaper::process makes no heap allocation. The shaper is prepared and both
 * 4096-sample signals are built before the global counter is read, so only allocations inside
 * process can change it.
 */
#include "TailShaper.h"

#include "../AllocationCounter.h"
#include "../DrumLikeSignal.h"

#include <gtest/gtest.h>

TEST (NoAllocation, TailShaperRunsWithoutTheHeap)
{
    TailShaper shaper;
    shaper.prepare (48000.0);
    auto left = drumLikeSignal (4096, 1), right = drumLikeSignal (4096, 2);
    float* channels[]{left.data(), right.data()};

    const auto before = AllocationCounter::count.load();
    shaper.process (channels, 2, (int)left.size(), 1.0f);

    EXPECT_EQ (AllocationCounter::count.load(), before);
}
