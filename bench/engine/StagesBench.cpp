/*
 * Measures PunchShaper and TailShaper, each prepared at 48 kHz, on a synthetic stereo drum signal
 * through one shared block loop. The loop copies consecutive 512-sample blocks from two fixed
 * source signals into work buffers and runs the stage on them. It reports the time per sample and
 * channel.
 */
#include "PunchShaper.h"
#include "TailShaper.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numChannels = 2;

/** Four seconds of a close-miked drum: decaying noise bursts of random level
    and length at irregular intervals over a low bed of bleed. */
std::vector<float> drumLikeSignal (unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f), unit (0.0f, 1.0f);
    std::vector<float> samples ((size_t)(4 * sampleRate));

    auto hitLevel = 0.0f, decay = 0.0f;
    auto samplesToNextHit = 0;

    for (auto& sample : samples)
    {
        // samplesToNextHit starts at 0, so the very first sample starts a hit; later hits come
        // 0.12 to 0.42 s apart, 5760 to 20160 samples.
        if (--samplesToNextHit <= 0)
        {
            hitLevel = 0.2f + 0.8f * unit (generator);
            // Per-sample decay factor for a time constant of 30 to 230 ms; at 30 ms it is
            // exp(-1/1440), about 0.9993.
            decay = (float)std::exp (-1.0 / (sampleRate * (0.03 + 0.2 * unit (generator))));
            samplesToNextHit = (int)(sampleRate * (0.12 + 0.3 * unit (generator)));
        }

        // The 0.01 keeps a bleed floor under the noise once a hit has decayed away.
        sample = noise (generator) * (hitLevel + 0.01f);
        hitLevel *= decay;
    }

    return samples;
}

/** Runs a stage on consecutive 512-sample stereo blocks of the drum signal. */
template <typename Stage>
void processDrumBlocks (benchmark::State& state, Stage& stage)
{
    const std::vector<float> sources[]{drumLikeSignal (1), drumLikeSignal (2)};
    std::vector<float> work[]{std::vector<float> (blockSize), std::vector<float> (blockSize)};
    float* channels[]{work[0].data(), work[1].data()};
    size_t position = 0;

    for (auto _ : state)
    {
        // Four seconds are 192000 samples, exactly 375 blocks, so the 376th iteration starts again
        // at 0.
        if (position + blockSize > sources[0].size())
            position = 0;

        // Fresh source samples each iteration, so the stage never works on what it wrote into work
        // before.
        for (int c = 0; c < numChannels; ++c)
            std::copy_n (sources[c].begin() + (std::ptrdiff_t)position, blockSize, work[(size_t)c].begin());

        stage.process (channels, numChannels, blockSize, 1.0f);
        benchmark::DoNotOptimize (channels[0][0]);
        position += blockSize;
    }

    // An iteration-invariant rate over the 1024 sample-channels of a block, inverted, gives
    // seconds per sample and channel.
    state.counters["perSampleAndChannel"] = benchmark::Counter ((double)blockSize * numChannels,
                                                                benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PunchShaperStereoBlock (benchmark::State& state)
{
    PunchShaper shaper;
    shaper.prepare (sampleRate);
    processDrumBlocks (state, shaper);
}

void BM_TailShaperStereoBlock (benchmark::State& state)
{
    TailShaper shaper;
    shaper.prepare (sampleRate);
    processDrumBlocks (state, shaper);
}
} // namespace

BENCHMARK (BM_PunchShaperStereoBlock);
BENCHMARK (BM_TailShaperStereoBlock);
