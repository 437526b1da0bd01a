#pragma once

// What the fuzz targets share: JUCE started once with a private HOME (so
// presets and model folders never touch a real user's files), and the checks
// that every input must pass on a processor.

#include "ProcessorHarness.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzing
{
/** A failed check is a crash to libFuzzer, which keeps the input. */
inline void require (bool condition, const char* what)
{
    if (condition)
        return;

    std::fprintf (stderr, "quelfa fuzz check failed: %s\n", what);
    std::abort();
}

/** Presets and model folders then live in a fresh folder, never a real user's. */
inline void usePrivateHome()
{
    const auto* temp = std::getenv ("TMPDIR");
    std::string folder = std::string (temp != nullptr ? temp : "/tmp") + "/quelfa-fuzz-home-XXXXXX";
    require (mkdtemp (folder.data()) != nullptr, "private HOME created");
    setenv ("HOME", folder.c_str(), 1);
}

/** For LLVMFuzzerInitialize. JUCE is never shut down: libFuzzer leaves through
    exit() while the static fixtures still use it. */
inline void startJuceForTheWholeRun()
{
    usePrivateHome();
    static const auto* juce = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juce);
}

/** Every parameter finite and inside its range, and the members a restore
    sets inside theirs. */
inline void requireSaneSettings (QuelfaProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        require (ranged != nullptr, "every parameter is ranged");

        const auto normalised = ranged->getValue();
        const auto& range = ranged->getNormalisableRange();
        const auto raw = processor.parameters.getRawParameterValue (ranged->paramID)->load();

        if (! (normalised >= 0.0f && normalised <= 1.0f && raw >= range.start && raw <= range.end))
        {
            std::fprintf (stderr, "%s: normalised %g, raw %g\n", ranged->paramID.toRawUTF8(), (double) normalised, (double) raw);
            require (false, "every parameter inside its range");
        }
    }

    const auto source = processor.currentSource.load();
    require (source >= 0 && source < numSources, "source index 0..3");

    const auto scale = processor.guiScale.load();
    require (scale >= 0.8f && scale <= 1.6f, "window scale 0.8..1.6");
    require (processor.activeSlot == 0 || processor.activeSlot == 1, "slot A or B");
}

/** Stereo main bus and a mono sidechain, fed a fixed signal. One processor
    serves the whole run (building one costs a hundred times more than an
    input), brought back to a fresh one's state after every input. */
struct ProcessingFixture
{
    static constexpr int blockSize = 64;

    ProcessingFixture()
    {
        harness.prepare (48000.0, blockSize);
        processor.getStateInformation (freshState);

        juce::Random random (7);
        for (int c = 0; c < input.getNumChannels(); ++c)
            for (int i = 0; i < blockSize; ++i)
                input.setSample (c, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));
    }

    /** After each input: a fresh processor's state, no undo history and a new
        preparation (which resets all audio state). Proven by the state saved
        afterwards, byte for byte, so a finding never depends on earlier inputs;
        if the proof fails, the input just run is the one that is kept. */
    void resetToFresh()
    {
        processor.setStateInformation (freshState.getData(), (int) freshState.getSize());
        processor.undoManager.clearUndoHistory();
        harness.prepare (48000.0, blockSize);

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        require (state == freshState, "the processor is reset to a fresh one's state");
    }

    /** One block through whatever settings the input left; the output must be finite. */
    void requireFiniteBlock()
    {
        block.makeCopyOf (input, true);
        processor.processBlock (block, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                require (std::isfinite (block.getSample (c, i)), "processed block is finite");
    }

    ProcessorHarness harness { 2, 1 };
    QuelfaProcessor& processor = *harness.processor;
    juce::MemoryBlock freshState;
    juce::AudioBuffer<float> input { 3, blockSize }, block { 3, blockSize };
    juce::MidiBuffer midi;
};
} // namespace fuzzing
