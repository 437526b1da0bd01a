/*
 * Times the time-domain stages: DetectorGate and SustainShaper on stereo blocks, the sustain
 * expander kernel per instruction set, and both configure calls. The block benchmarks read
 * DrumSignal, a synthetic four-second stereo track, block by block with wrap-around. They use the
 * snare-like settings from snareGate and snareSustain. Processing cases report time per sample and
 * channel; configure cases report time per call.
 */
#include "DetectorGate.h"
#include "SustainShaper.h"
#include "SustainShaperKernels.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numChannels = 2;
constexpr int hitInterval = 12000; // 250 ms

/** Four seconds of a close-miked drum: noise bursts at -12 dBFS decaying
    with 60 ms every 250 ms, over steady bleed noise at -40 dBFS RMS. */
struct DrumSignal
{
    DrumSignal()
    {
        std::mt19937 random (7);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        // The RMS of uniform noise in -1..1 is 1/sqrt(3); dividing by it makes the bleed's RMS
        // exactly 0.01, the -40 dBFS above.
        const auto uniformRms = 1.0f / std::sqrt (3.0f);

        for (auto& channel : samples)
        {
            channel.resize (numSamples);

            for (int i = 0; i < numSamples; ++i)
            {
                const auto sinceHit = (float) (i % hitInterval);
                // A 0.25 peak is about -12 dBFS; the decay time constant is 0.06 * 48000 = 2880
                // samples, restarting every hitInterval samples.
                const auto burst = 0.25f * std::exp (-sinceHit / (0.06f * (float) sampleRate));
                channel[(size_t) i] = burst * noise (random) + 0.01f / uniformRms * noise (random);
            }
        }
    }

    /** Channel pointers of block number n, wrapping around the signal. */
    std::vector<float*> block (int n)
    {
        // Block 375 starts at 192000 % 192000 = 0, so block numbers wrap onto the start of the
        // signal.
        const auto offset = (size_t) ((n * blockSize) % numSamples);
        return { samples[0].data() + offset, samples[1].data() + offset };
    }

    static bool blockStartsHit (int n)
    {
        const auto start = (n * blockSize) % numSamples;
        // True when a hit starts inside the block: block 24 starts at 12288, and 12288 % 12000 =
        // 288 is below 512, while block 23 at 11776 is not.
        return start % hitInterval < blockSize;
    }

    // Whole blocks covering 16 hit intervals: 16 * 12000 = 192000 samples, 375 blocks, four
    // seconds at 48 kHz.
    static constexpr int numSamples = 16 * hitInterval / blockSize * blockSize;
    std::vector<float> samples[numChannels];
};

GateSettings snareGate()
{
    GateSettings gate;
    gate.thresholdDb = -30.0f;
    gate.toleranceDb = 8.0f;
    gate.rangeDb = -18.0f;
    gate.attackMs = 0.5f;
    gate.holdMs = 30.0f;
    gate.releaseMs = 800.0f;
    gate.lookaheadMs = 6.0f;
    gate.peakDecayMs = 0.2f;
    gate.lowCutHz = 140.0f;
    gate.highCutHz = 1200.0f;
    return gate;
}

// debleed moves each law linearly between two ends; at 0.5 the threshold depth is 13.5 dB, the
// ratio 3.75, the floor -16 dB and the band slope 1.35.
SustainSettings snareSustain (float debleed)
{
    SustainSettings sustain;
    sustain.amount = 1.0f;
    sustain.bandStartHz = 900.0f;
    sustain.thresholdDepthDb = 22.0f - 17.0f * debleed;
    sustain.expansionRatio = 1.5f + 4.5f * debleed;
    sustain.floorDb = -4.0f - 24.0f * debleed;
    sustain.gainRiseMs = 1.0f;
    sustain.gainFallMs = 90.0f;
    sustain.rmsMs = 5.0f;
    sustain.postHitHoldMs = 25.0f;
    sustain.fadeLowMs = 160.0f;
    sustain.fadeHighMs = 160.0f;
    sustain.bandSlope = 0.5f + 1.7f * debleed;
    return sustain;
}

void reportPerSampleAndChannel (benchmark::State& state)
{
    state.counters["perSampleChannel"] = benchmark::Counter (blockSize * numChannels,
                                                             benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DetectorGateProcessChannels (benchmark::State& state)
{
    DrumSignal signal;
    DetectorGate gate;
    gate.prepare (sampleRate);
    gate.configure (snareGate());
    int n = 0;

    for (auto _ : state)
    {
        const auto channels = signal.block (n++);
        gate.processChannels (channels.data(), numChannels, blockSize);
        // The benchmark advances the gate's sample counter by one block after each call, keeping
        // it in step with the blocks it is fed.
        gate.sampleCounter += blockSize;
        benchmark::ClobberMemory();
    }

    reportPerSampleAndChannel (state);
}

void BM_SustainShaperProcess (benchmark::State& state)
{
    DrumSignal signal;
    SustainShaper shaper;
    shaper.prepare (sampleRate, numChannels);
    shaper.configure (snareSustain (0.5f));
    // Work buffers the shaper processes in place, leaving DrumSignal's samples untouched for later
    // laps.
    std::vector<float> buffer[numChannels] = { std::vector<float> (blockSize), std::vector<float> (blockSize) };
    float* channels[numChannels] = { buffer[0].data(), buffer[1].data() };
    int n = 0;

    for (auto _ : state)
    {
        // The shaper works in place; the copy costs well under 0.1 ns per sample.
        const auto source = signal.block (n);

        for (int c = 0; c < numChannels; ++c)
            std::copy (source[(size_t) c], source[(size_t) c] + blockSize, channels[c]);

        // The hit window opens on blocks where a new burst begins, every 23 or 24 blocks.
        if (DrumSignal::blockStartsHit (n++))
            shaper.startHitWindow();

        shaper.process (channels, numChannels, blockSize);
        benchmark::ClobberMemory();
    }

    reportPerSampleAndChannel (state);
}

/** The sustain expanders alone, per instruction set: twelve lanes of band noise
    (two channels of six bands), a hit window in every fourth chunk. */
void BM_SustainExpanders (benchmark::State& state, KernelLevel level)
{
    if (! isKernelLevelSupported (level))
    {
        state.SkipWithError ("instruction set missing");
        return;
    }

    ExpanderLaws laws;
    laws.rmsCoeff = 0.9958f;
    laws.peakDecayCoeff = 0.99997f;
    laws.riseCoeff = 0.98f;
    laws.fallCoeff = 0.99977f;

    for (int c = 0; c < 2; ++c)
    {
        for (int j = 1; j <= 6; ++j)
        {
            // Each of the twelve lanes gets its own law: band j of a channel has threshold 0.3 +
            // 0.05 j, exponent 1.5 j, floor 0.05 / j and a fade 7680 / j long ending at 1200 +
            // 7680 / j.
            const auto lane = ExpanderLanes::of (c, j);
            laws.thresholds[lane] = 0.3f + 0.05f * (float) j;
            laws.exponents[lane] = 1.5f * (float) j;
            laws.floors[lane] = 0.05f / (float) j;
            laws.fadeEnds[lane] = 1200.0f + 7680.0f / (float) j;
            laws.fadeLengths[lane] = 7680.0f / (float) j;
            laws.fadeDivisors[lane] = laws.fadeLengths[lane];
        }
    }

    DrumSignal signal;
    constexpr int chunkSamples = ExpanderLanes::maxSamples;
    constexpr int numChunks = DrumSignal::numSamples / chunkSamples;
    std::vector<float> outputs ((size_t) ExpanderLanes::chunkFloats);
    std::vector<float> lanes ((size_t) (DrumSignal::numSamples * ExpanderLanes::count + ExpanderLanes::padding));

    // Lanes are stored frame by frame, ExpanderLanes::count floats per sample with lane
    // ExpanderLanes::of (c, j) holding channel c divided by j; padding floats follow the last
    // frame.
    for (size_t i = 0; i < (size_t) DrumSignal::numSamples; ++i)
        for (int c = 0; c < 2; ++c)
            for (int j = 1; j <= 6; ++j)
                lanes[i * ExpanderLanes::count + (size_t) ExpanderLanes::of (c, j)] = signal.samples[c][i] / (float) j;

    const auto runExpanders = expanderKernelFor (level);
    ExpanderStates states;
    int n = 0;

    for (auto _ : state)
    {
        // Calls cycle through whole chunks; the integer division in numChunks drops any tail
        // shorter than a chunk.
        const auto chunk = n % numChunks;
        const auto* signals = lanes.data() + (size_t) (chunk * chunkSamples * ExpanderLanes::count);
        // Every fourth call opens a hit window over the full chunk; the others run with none.
        const auto windowLeft = n++ % 4 == 0 ? chunkSamples : 0;
        runExpanders (laws, states, signals, outputs.data(), chunkSamples, 1000, windowLeft);
        benchmark::ClobberMemory();
    }

    state.counters["perSampleChannel"] = benchmark::Counter (chunkSamples * numChannels,
                                                             benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Repeated configure with unchanged settings; ClobberMemory keeps the stored results from being
// optimised away.
void BM_DetectorGateConfigure (benchmark::State& state)
{
    DetectorGate gate;
    const auto settings = snareGate();

    for (auto _ : state)
    {
        gate.configure (settings);
        benchmark::ClobberMemory();
    }
}

void BM_SustainShaperConfigure (benchmark::State& state)
{
    SustainShaper shaper;
    const auto settings = snareSustain (0.5f);

    for (auto _ : state)
    {
        shaper.configure (settings);
        benchmark::ClobberMemory();
    }
}
} // namespace

BENCHMARK (BM_DetectorGateProcessChannels);
BENCHMARK (BM_SustainShaperProcess);
BENCHMARK_CAPTURE (BM_SustainExpanders, sse2, KernelLevel::sse2);
BENCHMARK_CAPTURE (BM_SustainExpanders, avx2, KernelLevel::avx2);
BENCHMARK_CAPTURE (BM_SustainExpanders, avx512, KernelLevel::avx512);
BENCHMARK (BM_DetectorGateConfigure);
BENCHMARK (BM_SustainShaperConfigure);
