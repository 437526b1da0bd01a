#include "SpectralEngine.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <random>

namespace
{
void fillWithNoise (float* samples, int count)
{
    std::mt19937 generator (1);
    std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);

    for (int i = 0; i < count; ++i)
        samples[i] = distribution (generator);
}

/** Say which engine was measured: FFTW linked in, FFTW loaded at run time, or JUCE's own. */
const char* fftEngineName()
{
   #if JUCE_DSP_USE_STATIC_FFTW
    return "fftw (static)";
   #else
    return dlopen ("libfftw3f.so", RTLD_NOW | RTLD_NOLOAD) != nullptr ? "fftw" : "juce fallback";
   #endif
}

/** The engine's transform pair, without the window and the ring copies. */
void BM_FftForwardInversePair (benchmark::State& state)
{
    SpectralEngine engine;
    std::vector<float> noise (SpectralEngine::frameSize);
    fillWithNoise (noise.data(), SpectralEngine::frameSize);
    std::copy (noise.begin(), noise.end(), engine.frameSamples.begin());

    for (auto _ : state)
    {
        engine.forwardTransform();
        engine.inverseTransform();
        benchmark::DoNotOptimize (engine.frameSamples.data());
    }

    state.SetLabel (fftEngineName());
}

/** One channel's frame: analysis and resynthesis with an all-ones mask. */
void BM_AnalyseSynthesiseFrame (benchmark::State& state)
{
    SpectralEngine engine;
    engine.prepareWindowAndNorm();
    engine.reset();
    fillWithNoise (engine.inputRings[0], SpectralEngine::frameSize);
    std::fill (std::begin (engine.frameMask), std::end (engine.frameMask), 1.0f);
    engine.writePosition = SpectralEngine::hopSize;

    for (auto _ : state)
    {
        engine.analyseFrame (engine.inputRings[0], engine.magnitudes[0]);
        engine.synthesiseFrame (0);
        benchmark::DoNotOptimize (engine.outputRings[0]);
    }

    state.SetLabel (fftEngineName());
}
} // namespace

BENCHMARK (BM_FftForwardInversePair);
BENCHMARK (BM_AnalyseSynthesiseFrame);
