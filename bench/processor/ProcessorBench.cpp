// Real-time factor of the whole processBlock: stereo, 48 kHz, 512-sample blocks.
#include "DrumLikeSignal.h"
#include "QuelfaProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Selects the value written to the live parameter: 0 for full precision, 1 for live.
enum class Mode
{
    fullPrecision,
    live
};

void processBlocks (benchmark::State& state, int source, Mode mode)
{
    juce::ScopedJuceInitialiser_GUI juce;
    QuelfaProcessor processor;
    const auto live = mode == Mode::live;

    // Source, live mode, rate and block size are all set before prepareToPlay runs.
    processor.currentSource = source;
    processor.parameters.getParameter ("live")->setValueNotifyingHost (live ? 1.0f : 0.0f);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    // Eight seconds per channel with different seeds: 384000 samples, exactly 750 blocks before
    // position wraps to 0.
    const auto left = drumLikeSignal (48000 * 8, 1);
    const auto right = drumLikeSignal (48000 * 8, 2);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    size_t position = 0;

    for (auto _ : state)
    {
        if (position + blockSize > left.size())
            position = 0;

        block.copyFrom (0, 0, left.data() + position, blockSize);
        block.copyFrom (1, 0, right.data() + position, blockSize);
        position += blockSize;

        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    // Seconds of audio processed per second of processing.
    state.counters["realtime_x"] = benchmark::Counter ((double) blockSize / sampleRate * (double) state.iterations(),
                                                       benchmark::Counter::kIsRate);
    // Records whether the source's model loaded, so a result timed without it can be told apart;
    // realtime_x counts 512 / 48000, about 10.7 ms, of audio per block, so 100 µs per block reads
    // about 107.
    state.counters["model"] = processor.models[source].loaded ? 1.0 : 0.0;
}
} // namespace

// Source indices 0 to 3 are kick, snare top, snare bottom and toms, each timed in both modes.
BENCHMARK_CAPTURE (processBlocks, kick_full, 0, Mode::fullPrecision)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (processBlocks, snare_top_full, 1, Mode::fullPrecision)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (processBlocks, snare_bottom_full, 2, Mode::fullPrecision)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (processBlocks, toms_full, 3, Mode::fullPrecision)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (processBlocks, kick_live, 0, Mode::live)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (processBlocks, snare_top_live, 1, Mode::live)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (processBlocks, snare_bottom_live, 2, Mode::live)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (processBlocks, toms_live, 3, Mode::live)->Unit (benchmark::kMicrosecond);
