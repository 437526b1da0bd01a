/*
 * Tests the spectral engine's window, transform scaling and overlap-add by driving its public
 * rings, counters and buffers directly. A local driver follows the owner's per-sample loop: it
 * writes input to the rings, reads and clears the output rings, and runs analysis and then
 * synthesis for each channel every hop. With an all-ones mask the chain must return the input
 * delayed by exactly one frame. The transform tests compare bin values with the closed-form
 * spectrum of the sqrt-Hann window.
 */
#include "SpectralEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{
constexpr int frameSize = SpectralEngine::frameSize;
const double pi = juce::MathConstants<double>::pi;

/** Feeds one sample per channel through the rings the way the owner does and
    processes a frame (all-ones mask) every hop. Returns the engine's outputs. */
std::vector<std::vector<float>> runIdentity (SpectralEngine& engine, const std::vector<std::vector<float>>& inputs)
{
    // An all-ones mask leaves every bin as analysed, so synthesis should rebuild the input.
    std::fill (std::begin (engine.frameMask), std::end (engine.frameMask), 1.0f);
    std::vector<std::vector<float>> outputs (inputs.size(), std::vector<float> (inputs[0].size()));

    for (size_t n = 0; n < inputs[0].size(); ++n)
    {
        for (int c = 0; c < engine.numChannels; ++c)
        {
            engine.inputRings[c][engine.writePosition] = inputs[(size_t)c][n];
            // The output slot is read before it is cleared, so the frames that later overlap-add
            // into it start from zero.
            outputs[(size_t)c][n] = engine.outputRings[c][engine.writePosition];
            engine.outputRings[c][engine.writePosition] = 0.0f;
        }

        // The mask works as a modulo only because the ring length is a power of two.
        engine.writePosition = (engine.writePosition + 1) & SpectralEngine::ringMask;

        // A frame is analysed and resynthesised once every hopSize samples, after that hop's
        // samples are in the ring.
        if (++engine.hopCounter == SpectralEngine::hopSize)
        {
            engine.hopCounter = 0;

            for (int c = 0; c < engine.numChannels; ++c)
            {
                engine.analyseFrame (engine.inputRings[c], engine.magnitudes[c]);
                engine.synthesiseFrame (c);
            }
        }
    }

    return outputs;
}

std::vector<float> noise (size_t length, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);
    std::vector<float> samples (length);

    for (auto& sample : samples)
        sample = distribution (generator);

    return samples;
}

void expectDelayedByOneFrame (const std::vector<float>& input, const std::vector<float>& output)
{
    for (size_t n = 0; n < output.size(); ++n)
    {
        // The first frameSize outputs are the zeros that were there before any frame was written
        // back; after that, each output equals the input from frameSize samples earlier.
        const auto expected = n < (size_t)frameSize ? 0.0f : input[n - (size_t)frameSize];
        ASSERT_NEAR (output[n], expected, 2.0e-6f) << "sample " << n;
    }
}

/** DFT of the periodic sqrt-Hann window, sin (pi n / N), at bin offset m (it is real). */
double windowSpectrum (int m)
{
    // Closed form of the sum over n of sin (pi n / N) e^(-2 pi i m n / N). At m = 0 it is sin
    // (pi/N) / (1 - cos (pi/N)) = cot (pi / 2N), about 651.9 for N = 1024.
    return std::sin (pi / frameSize) / (std::cos (2.0 * pi * m / frameSize) - std::cos (pi / frameSize));
}
} // namespace

TEST (SpectralEngine, ConstructedWithUnitFactorsAndSilentWindow)
{
    SpectralEngine engine;

    EXPECT_EQ (engine.numChannels, 1);
    // Before preparation both factors are 1 and the window is all zeros.
    EXPECT_EQ (engine.olaScale, 1.0f);
    EXPECT_EQ (engine.fftNorm, 1.0f);
    EXPECT_EQ (engine.fftBuffer.size(), 2u * SpectralEngine::numBins);

    for (auto value : engine.window)
        ASSERT_EQ (value, 0.0f);
}

TEST (SpectralEngine, PreparationBuildsSqrtHannWindowAndOverlapScale)
{
    SpectralEngine engine;
    engine.prepareWindowAndNorm();

    EXPECT_EQ (engine.window[0], 0.0f);
    // sin (pi x 256 / 1024) = sin (pi/4) = sqrt (0.5); the comparison is exact, so the window must
    // produce this float exactly.
    EXPECT_EQ (engine.window[256], std::sqrt (0.5f));
    EXPECT_EQ (engine.window[768], std::sqrt (0.5f));
    EXPECT_EQ (engine.window[512], 1.0f);
    // With the window applied at both analysis and synthesis, this is the scale that brings the
    // overlapping frames back to unity, as the delay tests confirm.
    EXPECT_EQ (engine.olaScale, 0.5f);
}

TEST (SpectralEngine, FftNormMakesTheRoundTripUnity)
{
    SpectralEngine engine;
    engine.prepareWindowAndNorm();

    const auto signal = noise ((size_t)frameSize, 7);
    std::copy (signal.begin(), signal.end(), engine.frameSamples.begin());

    engine.forwardTransform();
    engine.inverseTransform();

    // A forward transform followed by an inverse one scales the samples by a constant, and
    // multiplying by fftNorm undoes it.
    for (int i = 0; i < frameSize; ++i)
        ASSERT_NEAR (engine.frameSamples[(size_t)i] * engine.fftNorm, signal[(size_t)i], 1.0e-5f) << i;
}

TEST (SpectralEngine, BinCentredCosineGivesTheWindowSpectrum)
{
    SpectralEngine engine;
    engine.prepareWindowAndNorm();

    // The frame starts mid-ring, so the oldest-first ordering across the wrap matters.
    constexpr int bin = 40;
    constexpr double amplitude = 0.8, phase = 0.3;
    // The samples are laid out oldest-first from slot 300 with wrap-around, because analyseFrame
    // is expected to read the frame starting at writePosition.
    engine.writePosition = 300;

    for (int i = 0; i < frameSize; ++i)
        engine.inputRings[0][(engine.writePosition + i) & SpectralEngine::ringMask] = (float)(amplitude * std::cos (2.0 * pi * bin * i / frameSize + phase));

    engine.analyseFrame (engine.inputRings[0], engine.magnitudes[0]);

    // A cos (2 pi k i / N + phase) windowed by w has X[j] = A/2 (e^(i phase) W(j - k) + e^(-i phase) W(j + k)).
    const std::complex<double> rotation = std::polar (1.0, phase);

    for (int k = bin - 3; k <= bin + 3; ++k)
    {
        // Each bin near the tone gets the positive-frequency lobe plus the mirrored
        // negative-frequency lobe, turned by the phase and by its conjugate.
        const auto expected = 0.5 * amplitude * (rotation * windowSpectrum (k - bin) + std::conj (rotation) * windowSpectrum (k + bin));
        EXPECT_NEAR (engine.magnitudes[0][k], std::abs (expected), 2.0e-4) << "bin " << k;
        // fftBuffer interleaves the real and imaginary parts of each bin.
        EXPECT_NEAR (engine.fftBuffer[(size_t)(2 * k)], expected.real(), 2.0e-4) << "bin " << k;
        EXPECT_NEAR (engine.fftBuffer[(size_t)(2 * k + 1)], expected.imag(), 2.0e-4) << "bin " << k;
    }

    EXPECT_NEAR (engine.magnitudes[0][bin], 0.5 * amplitude * 651.898, 0.01); // half the amplitude times the window's sum
}

TEST (SpectralEngine, ConstantAndAlternatingFramesLandInTheEndBins)
{
    // The two real-valued bins are the ones the half-length transform treats apart.
    struct Case
    {
        int period, bin;
    };

    // Period 0 stands for a constant frame, and period 2 for an alternating one whose energy
    // belongs in the Nyquist bin, 512.
    for (const auto& c : { Case { 0, 0 }, Case { 2, SpectralEngine::numBins - 1 } })
    {
        SpectralEngine engine;

        // No window is prepared here; the transform runs straight on the raw frame samples.
        for (int i = 0; i < frameSize; ++i)
            engine.frameSamples[(size_t)i] = c.period == 2 && i % 2 == 1 ? -1.0f : 1.0f;

        engine.forwardTransform();

        for (int k = 0; k < SpectralEngine::numBins; ++k)
        {
            // DC sums every sample with sign +1 and Nyquist with alternating signs, so each
            // reaches frameSize = 1024 with zero imaginary part, and every other bin cancels out.
            ASSERT_NEAR (engine.fftBuffer[(size_t)(2 * k)], k == c.bin ? (float)frameSize : 0.0f, 1.0e-3f) << "bin " << k;
            ASSERT_NEAR (engine.fftBuffer[(size_t)(2 * k + 1)], 0.0f, 1.0e-3f) << "bin " << k;
        }
    }
}

TEST (SpectralEngine, AllOnesMaskDelaysEachChannelByExactlyOneFrame)
{
    SpectralEngine engine;
    engine.prepareWindowAndNorm();
    // The channel count is set before reset so that reset clears both channels' rings.
    engine.numChannels = 2;
    engine.reset();

    auto tone = std::vector<float> (6000);

    // A slow sine at 0.01 rad per sample, unlike the noise on the other channel.
    for (size_t n = 0; n < tone.size(); ++n)
        tone[n] = 0.5f * (float)std::sin (0.01 * (double)n);

    const std::vector<std::vector<float>> inputs{noise (6000, 1), tone};
    const auto outputs = runIdentity (engine, inputs);

    expectDelayedByOneFrame (inputs[0], outputs[0]);
    expectDelayedByOneFrame (inputs[1], outputs[1]);
}

TEST (SpectralEngine, ResetDiscardsAudioInFlightAndRestartsTheHop)
{
    SpectralEngine engine;
    engine.prepareWindowAndNorm();
    engine.numChannels = 2;
    engine.reset();

    // 1000 samples leave partial frames in the rings and the hop counter mid-count.
    runIdentity (engine, {noise (1000, 3), noise (1000, 4)});
    engine.reset();

    EXPECT_EQ (engine.writePosition, 0);
    EXPECT_EQ (engine.hopCounter, 0);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frameSize; ++i)
            ASSERT_TRUE (engine.inputRings[c][i] == 0.0f && engine.outputRings[c][i] == 0.0f);

    // If reset had left audio in the rings, the first outputs would no longer be exact zeros, and
    // the delay law would not hold again from sample 0.
    const std::vector<std::vector<float>> inputs{noise (3000, 5), noise (3000, 6)};
    const auto outputs = runIdentity (engine, inputs);

    expectDelayedByOneFrame (inputs[0], outputs[0]);
    expectDelayedByOneFrame (inputs[1], outputs[1]);
}
