// Every thread a host and the editor bring, at once, on one processor. Run in
// the ThreadSanitizer build (./quelfa.sh test), where a data race fails it.
#include "ProcessorHarness.h"
#include "ProcessorSnapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
constexpr int blockSize = 256;
const auto activityTime = juce::RelativeTime::milliseconds (1500);

/** Sidechain on, prepared, with an editor whose timers poll it on the message thread. */
struct ProcessorUnderLoad
{
    ProcessorUnderLoad()
    {
        harness.prepare (48000.0, blockSize);
        editor.reset (processor.createEditor());
    }

    ~ProcessorUnderLoad()
    {
        stopThreads();
        editor.reset();
    }

    /** The host's audio thread: noise with hits, blocks back to back; any non-finite sample is counted. */
    void startAudioThread()
    {
        threads.emplace_back ([this]
        {
            juce::Random random (1);
            juce::AudioBuffer<float> block (3, blockSize);
            juce::MidiBuffer midi;

            for (int n = 0; ! stop; ++n)
            {
                for (int c = 0; c < 3; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        block.setSample (c, i, (n % 40 == 0 ? 0.8f : 0.05f) * (random.nextFloat() * 2.0f - 1.0f));

                processor.processBlock (block, midi);

                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        if (! std::isfinite (block.getSample (c, i)))
                            ++nonFiniteSamples;
            }
        });
    }

    /** A host thread that plays automation: every parameter, live and bypass included. */
    void startAutomationThread()
    {
        threads.emplace_back ([this]
        {
            juce::Random random (2);
            const auto& parameters = processor.getParameters();

            while (! stop)
            {
                auto* parameter = parameters[random.nextInt (parameters.size())];
                parameter->beginChangeGesture();
                parameter->setValueNotifyingHost (random.nextFloat());
                parameter->endChangeGesture();
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        });
    }

    void startThread (std::function<void()> work)
    {
        threads.emplace_back ([this, work] { while (! stop) work(); });
    }

    void stopThreads()
    {
        stop = true;
        for (auto& thread : threads)
            thread.join();
        threads.clear();
    }

    /** Runs the message loop (editor timers, latency updates, parameter attachments) between calls of work. */
    void pumpMessagesWhile (std::function<void (int)> work)
    {
        const auto end = juce::Time::getCurrentTime() + activityTime;

        for (int step = 0; juce::Time::getCurrentTime() < end; ++step)
        {
            work (step);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        }
    }

    ProcessorHarness harness { 2, 1 };
    QuelfaProcessor& processor = *harness.processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::vector<std::thread> threads;
    std::atomic<bool> stop { false };
    std::atomic<int> nonFiniteSamples { 0 };
};
} // namespace

TEST (Concurrency, MessageThreadWorkWhileAudioAndAutomationRun)
{
    ProcessorUnderLoad load;
    const auto savedState = saveState (load.processor);
    ASSERT_TRUE (load.processor.savePreset ("Loaded"));

    load.startAudioThread();
    load.startAutomationThread();

    // State, presets, slots and undo belong to the message thread, beside the editor.
    load.pumpMessagesWhile ([&load, &savedState] (int step)
    {
        auto& p = load.processor;

        switch (step % 7)
        {
            case 0:  saveState (p); break;
            case 1:  p.setStateInformation (savedState.getData(), (int) savedState.getSize()); break;
            case 2:  p.loadPreset ("Loaded"); break;
            case 3:  p.selectSlot (1 - p.activeSlot); break;
            case 4:  p.copySlot(); break;
            case 5:  p.currentSource.exchange (step % numSources); break;
            default: p.undoManager.undo(); break;
        }
    });

    load.stopThreads();
    EXPECT_EQ (load.nonFiniteSamples.load(), 0);
}

TEST (Concurrency, HostRestoresStateOnItsOwnThreadWhileTheEditorPolls)
{
    ProcessorUnderLoad load;
    load.processor.copySlot();
    load.processor.currentPresetName = "Saved";
    const auto savedState = saveState (load.processor);

    load.startAudioThread();
    load.startAutomationThread();

    // Some hosts save and restore from a thread of their own.
    load.startThread ([&load, &savedState]
    {
        load.processor.setStateInformation (savedState.getData(), (int) savedState.getSize());
        saveState (load.processor);
    });

    load.pumpMessagesWhile ([] (int) {});

    load.stopThreads();
    EXPECT_EQ (load.nonFiniteSamples.load(), 0);
    EXPECT_EQ (load.processor.currentPresetName, "Saved");
}
