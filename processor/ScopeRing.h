#pragma once

#include <algorithm>
#include <atomic>

/** Level history for the editor's scope: one entry per 256 samples, written by
    the audio thread and copied by a message-thread timer. Every value is a
    relaxed atomic so the copy never tears a float and the writer never waits. */
struct ScopeRing
{
    static constexpr int size = 512;

    struct Entry
    {
        std::atomic<float> inputLevel { 0.0f };  // level before the bleed removal
        std::atomic<float> outputLevel { 0.0f }; // level kept, never above inputLevel
    };

    void push (float inputLevel, float outputLevel) noexcept
    {
        const auto index = writeIndex.load (std::memory_order_relaxed);
        entries[index].inputLevel.store (inputLevel, std::memory_order_relaxed);
        entries[index].outputLevel.store (outputLevel, std::memory_order_relaxed);
        writeIndex.store ((index + 1) % size, std::memory_order_release);
        count.store (std::min (count.load (std::memory_order_relaxed) + 1, size), std::memory_order_release);
    }

    void clear() noexcept
    {
        for (auto& entry : entries)
        {
            entry.inputLevel.store (0.0f, std::memory_order_relaxed);
            entry.outputLevel.store (0.0f, std::memory_order_relaxed);
        }
        writeIndex.store (0, std::memory_order_release);
        count.store (0, std::memory_order_release);
    }

    Entry entries[size];
    std::atomic<int> writeIndex { 0 }; // the entry written next; once full, the oldest
    std::atomic<int> count { 0 };      // valid entries, saturating at size
};
