#include "AllocationCounter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

// Every way to the heap is counted: operator new in all its forms (aligned ones
// too) and the C functions that JUCE's HeapBlock, and so AudioBuffer, call.
// How depends on who owns the allocator:
//   - a sanitizer: its allocator hook sees every allocation of either kind;
//   - glibc: malloc and its relatives are interposed (libstdc++'s operator new
//     calls them) and forward to glibc's own allocator;
//   - MinGW: the linker wraps malloc, calloc, realloc and _aligned_malloc
//     (tests/CMakeLists.txt adds --wrap; __mingw_aligned_malloc calls the wrapped
//     malloc), and operator new is replaced, since a DLL's calls are out of the
//     linker's reach.

#if defined(_WIN32)
 #ifndef WIN32_LEAN_AND_MEAN
  #define WIN32_LEAN_AND_MEAN
 #endif
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>

 #include <atomic>

namespace
{
// MinGW emulates thread_local through malloc, which is watched here itself; the
// counting thread is told apart by its id instead (one counter at a time).
std::atomic<DWORD> countingThread { 0 }; // no thread has id 0
int* activeCount = nullptr;

void noteAllocation() noexcept
{
    if (countingThread.load (std::memory_order_relaxed) == GetCurrentThreadId())
        ++*activeCount;
}
} // namespace

AllocationCounter::AllocationCounter()
{
    activeCount = &allocations;
    countingThread = GetCurrentThreadId();
}

AllocationCounter::~AllocationCounter() { countingThread = 0; }

#else

namespace
{
thread_local int* activeCount = nullptr;

void noteAllocation() noexcept
{
    if (activeCount != nullptr)
        ++*activeCount;
}
} // namespace

AllocationCounter::AllocationCounter() { activeCount = &allocations; }
AllocationCounter::~AllocationCounter() { activeCount = nullptr; }

#endif

int AllocationCounter::count() const { return allocations; }

#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define QUELFA_SANITIZER_ALLOCATOR 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define QUELFA_SANITIZER_ALLOCATOR 1
#endif

//==============================================================================
#if defined(QUELFA_SANITIZER_ALLOCATOR)

 #include <sanitizer/allocator_interface.h>

namespace
{
void onAllocation (const volatile void*, std::size_t) { noteAllocation(); }
void onFree (const volatile void*) {}

// Before main, while the process has one thread, as the sanitizers require.
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onAllocation, onFree);
} // namespace

//==============================================================================
#elif defined(__GLIBC__)

 #include <cerrno>

extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);

    void* malloc (std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* memory, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_realloc (memory, size);
    }

    void* memalign (std::size_t alignment, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    // libstdc++'s aligned operator new calls this one.
    void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** memory, std::size_t alignment, std::size_t size) noexcept
    {
        if (alignment == 0 || alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        noteAllocation();
        auto* result = __libc_memalign (alignment, size);

        if (result == nullptr)
            return ENOMEM;

        *memory = result;
        return 0;
    }
}

//==============================================================================
#elif defined(__MINGW32__)

 #include <malloc.h>

extern "C"
{
    void* __real_malloc (std::size_t);
    void* __real_calloc (std::size_t, std::size_t);
    void* __real_realloc (void*, std::size_t);

    void* __wrap_malloc (std::size_t size)
    {
        noteAllocation();
        return __real_malloc (size);
    }

    void* __wrap_calloc (std::size_t count, std::size_t size)
    {
        noteAllocation();
        return __real_calloc (count, size);
    }

    void* __wrap_realloc (void* memory, std::size_t size)
    {
        noteAllocation();
        return __real_realloc (memory, size);
    }

    // The C runtime's _aligned_malloc is declared dllimport, so calls go through
    // its import pointer: that is wrapped too, with a pointer to the counting
    // version. Taking its address goes through the plain symbol, wrapped as usual.
    extern void* (*__real___imp__aligned_malloc) (std::size_t, std::size_t);

    void* __wrap__aligned_malloc (std::size_t size, std::size_t alignment)
    {
        noteAllocation();
        return __real___imp__aligned_malloc (size, alignment);
    }

    void* (*__wrap___imp__aligned_malloc) (std::size_t, std::size_t) = __wrap__aligned_malloc;
}

namespace
{
void* allocate (std::size_t size) noexcept
{
    noteAllocation();
    return __real_malloc (size == 0 ? 1 : size);
}

void* allocateAligned (std::size_t size, std::align_val_t alignment) noexcept
{
    noteAllocation();
    return __real___imp__aligned_malloc (size == 0 ? 1 : size, static_cast<std::size_t> (alignment));
}

void* orThrow (void* memory)
{
    if (memory == nullptr)
        throw std::bad_alloc();

    return memory;
}
} // namespace

void* operator new (std::size_t size) { return orThrow (allocate (size)); }
void* operator new[] (std::size_t size) { return orThrow (allocate (size)); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t alignment) { return orThrow (allocateAligned (size, alignment)); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return orThrow (allocateAligned (size, alignment)); }
void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept { return allocateAligned (size, alignment); }

void operator delete (void* memory) noexcept { std::free (memory); }
void operator delete[] (void* memory) noexcept { std::free (memory); }
void operator delete (void* memory, std::size_t) noexcept { std::free (memory); }
void operator delete[] (void* memory, std::size_t) noexcept { std::free (memory); }
void operator delete (void* memory, const std::nothrow_t&) noexcept { std::free (memory); }
void operator delete[] (void* memory, const std::nothrow_t&) noexcept { std::free (memory); }
void operator delete (void* memory, std::align_val_t) noexcept { _aligned_free (memory); }
void operator delete[] (void* memory, std::align_val_t) noexcept { _aligned_free (memory); }
void operator delete (void* memory, std::size_t, std::align_val_t) noexcept { _aligned_free (memory); }
void operator delete[] (void* memory, std::size_t, std::align_val_t) noexcept { _aligned_free (memory); }
void operator delete (void* memory, std::align_val_t, const std::nothrow_t&) noexcept { _aligned_free (memory); }
void operator delete[] (void* memory, std::align_val_t, const std::nothrow_t&) noexcept { _aligned_free (memory); }

//==============================================================================
#else
 #error "AllocationCounter cannot see this platform's allocations"
#endif
