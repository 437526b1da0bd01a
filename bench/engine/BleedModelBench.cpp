/*
 * Times BleedModel::computeMask for each kernel level, with triangular band matrices and with
 * random dense ones. Each case fills a zeroed blob, serialises it to bytes, loads the bytes into a
 * model and selects the level. A failed load or an unsupported level skips the case instead of
 * timing it.
 */
#include "BleedModel.h"
#include "ModelBlobWriter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace
{
// Picks how the blob's band matrices are filled: the triangular layout or random dense values.
enum class BandMatrices
{
    triangular,
    dense
};

/** ns per computeMask call with the shipped sizes (B 513, K 48, H 96), random trained
    layers, the two channels taking turns over a set of varied frames. */
void computeMask (benchmark::State& state, KernelLevel level, BandMatrices bandMatrices)
{
    auto blob = ModelBlobWriter::zeros();
    blob.randomiseNetwork (1, 0.2f);

    if (bandMatrices == BandMatrices::triangular)
        blob.useTriangularBands();
    else
        blob.randomiseBandMatrices (2);

    const auto bytes = blob.toBytes();
    BleedModel model;

    if (! model.loadFromMemory (bytes.data(), bytes.size()) || ! model.useKernelLevel (level))
    {
        state.SkipWithError ("model not loaded or instruction set missing");
        return;
    }

    constexpr int numFrames = 16;
    std::mt19937 generator (3);
    // Magnitudes are 10 raised to a uniform exponent, so they spread evenly in log from 1e-4 to
    // about 31.6.
    std::uniform_real_distribution<float> exponent (-4.0f, 1.5f);
    std::vector<std::vector<float>> frames (numFrames, std::vector<float> (513));

    for (auto& frame : frames)
        for (auto& magnitude : frame)
            magnitude = std::pow (10.0f, exponent (generator));

    std::vector<float> mask (513);
    int call = 0;

    for (auto _ : state)
    {
        // call & 1 alternates the channel while call % 16 walks the frames, so channel 0 always
        // gets even frames and channel 1 odd ones.
        model.computeMask (call & 1, frames[(std::size_t) (call % numFrames)].data(), mask.data(), 513);
        benchmark::DoNotOptimize (mask.data());
        ++call;
    }
}
} // namespace

BENCHMARK_CAPTURE (computeMask, sse2_triangular, KernelLevel::sse2, BandMatrices::triangular);
BENCHMARK_CAPTURE (computeMask, avx2_triangular, KernelLevel::avx2, BandMatrices::triangular);
BENCHMARK_CAPTURE (computeMask, avx512_triangular, KernelLevel::avx512, BandMatrices::triangular);
BENCHMARK_CAPTURE (computeMask, widest_triangular, widestKernelLevel(), BandMatrices::triangular);
BENCHMARK_CAPTURE (computeMask, sse2_dense, KernelLevel::sse2, BandMatrices::dense);
BENCHMARK_CAPTURE (computeMask, avx2_dense, KernelLevel::avx2, BandMatrices::dense);
BENCHMARK_CAPTURE (computeMask, avx512_dense, KernelLevel::avx512, BandMatrices::dense);
