// Silence after loud input must cost no more than noise: every envelope, ring
// and recurrent state decays towards the denormal range there. Reports the
// time per block of a minute of silence that follows loud hits, of a minute of
// noise, and their ratio (silence_over_noise, about 1 or below when denormals
// cost nothing).
#include "QuelfaProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int blocksPerMinute = (int) (60.0 * sampleRate) / blockSize;

/** Seconds spent processing numBlocks blocks, each filled by fill before it is timed. */
template <typename Fill>
double timeBlocks (QuelfaProcessor& processor, juce::AudioBuffer<float>& block, int numBlocks, Fill&& fill)
{
    juce::MidiBuffer midi;
    std::chrono::duration<double> total {};

    for (int n = 0; n < numBlocks; ++n)
    {
        fill (block);
        const auto start = std::chrono::steady_clock::now();
        processor.processBlock (block, midi);
        total += std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    return total.count();
}

void silenceAfterLoudVersusNoise (benchmark::State& state, bool live)
{
    juce::ScopedJuceInitialiser_GUI juce;
    QuelfaProcessor processor;
    processor.parameters.getParameter ("live")->setValueNotifyingHost (live ? 1.0f : 0.0f);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::Random random (1);
    auto noise = [&random] (float level)
    {
        return [&random, level] (juce::AudioBuffer<float>& b)
        {
            for (int c = 0; c < b.getNumChannels(); ++c)
                for (int i = 0; i < b.getNumSamples(); ++i)
                    b.setSample (c, i, level * (random.nextFloat() * 2.0f - 1.0f));
        };
    };
    auto silence = [] (juce::AudioBuffer<float>& b) { b.clear(); };

    double silenceSeconds = 0.0, noiseSeconds = 0.0;

    for (auto _ : state)
    {
        timeBlocks (processor, block, 200, noise (1.0f)); // two seconds of full-scale hits
        const auto quiet = timeBlocks (processor, block, blocksPerMinute, silence);
        const auto busy = timeBlocks (processor, block, blocksPerMinute, noise (0.3f));
        state.SetIterationTime (quiet + busy);
        silenceSeconds += quiet;
        noiseSeconds += busy;
    }

    const auto blocks = (double) state.iterations() * blocksPerMinute;
    state.counters["silence_us_per_block"] = 1.0e6 * silenceSeconds / blocks;
    state.counters["noise_us_per_block"] = 1.0e6 * noiseSeconds / blocks;
    state.counters["silence_over_noise"] = silenceSeconds / noiseSeconds;
}
} // namespace

BENCHMARK_CAPTURE (silenceAfterLoudVersusNoise, full_precision, false)->UseManualTime()->Iterations (2)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (silenceAfterLoudVersusNoise, live, true)->UseManualTime()->Iterations (2)->Unit (benchmark::kMillisecond);
