#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

/** Replaces the global operator new to count heap allocations. It defines the
    replacement functions, so include it from one file per test binary. */
namespace AllocationCounter
{
inline std::atomic<int> count{0};
} // namespace AllocationCounter

void* operator new (std::size_t size)
{
    ++AllocationCounter::count;

    if (auto* memory = std::malloc (size == 0 ? 1 : size))
        return memory;

    throw std::bad_alloc();
}

void operator delete (void* memory) noexcept
{
    std::free (memory);
}

void operator delete (void* memory, std::size_t) noexcept
{
    std::free (memory);
}
