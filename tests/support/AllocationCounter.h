#pragma once

/** Counts the heap allocations that the calling thread makes while it lives:
    operator new in every form, malloc, calloc, realloc and the aligned
    allocators (how each platform is watched: AllocationCounter.cpp). Other
    threads — JUCE's timers, a host's message thread — do not disturb the count. */
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    int count() const;

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

private:
    int allocations = 0;
};
