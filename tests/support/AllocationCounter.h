#pragma once

/** Counts the heap allocations that the calling thread makes while it lives:
    operator new in every form, malloc, calloc, realloc and the aligned
    allocators (how each platform is watched: AllocationCounter.cpp). Other
    threads — JUCE's timers, a host's message thread — do not disturb the count.

    Under MinGW it sees malloc, calloc, realloc, _aligned_malloc (and
    __mingw_aligned_malloc, which calls malloc) and operator new. It does not see
    _aligned_realloc, _aligned_offset_malloc or the C runtime's other allocation
    functions, the Windows heap (HeapAlloc, VirtualAlloc, LocalAlloc,
    CoTaskMemAlloc), nor what other DLLs allocate inside themselves, the C
    runtime's own functions (_strdup, fopen) among them. */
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
