#include "SpectralEngine.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int halfSize = SpectralEngine::frameSize / 2;
} // namespace

SpectralEngine::SpectralEngine()
    : fft (fftOrder - 1),
      fftBuffer ((size_t)(2 * numBins), 0.0f),
      frameSamples ((size_t)frameSize, 0.0f),
      halfSpectrum ((size_t)halfSize),
      twiddles ((size_t)halfSize)
{
    for (int k = 0; k < halfSize; ++k)
    {
        const auto angle = -2.0 * juce::MathConstants<double>::pi * k / frameSize;
        twiddles[(size_t)k] = { (float)std::cos (angle), (float)std::sin (angle) };
    }

    std::fill (std::begin (window), std::end (window), 0.0f);
    std::fill (&inputRings[0][0], &inputRings[0][0] + maxChannels * frameSize, 0.0f);
    std::fill (&outputRings[0][0], &outputRings[0][0] + maxChannels * frameSize, 0.0f);
    std::fill (&magnitudes[0][0], &magnitudes[0][0] + maxChannels * numBins, 0.0f);
    std::fill (std::begin (frameMask), std::end (frameMask), 0.0f);
}

void SpectralEngine::reset()
{
    std::fill (&inputRings[0][0], &inputRings[0][0] + maxChannels * frameSize, 0.0f);
    std::fill (&outputRings[0][0], &outputRings[0][0] + maxChannels * frameSize, 0.0f);
    writePosition = 0;
    hopCounter = 0;
}

void SpectralEngine::prepareWindowAndNorm()
{
    double hannSum = 0.0;

    for (int i = 0; i < frameSize; ++i)
    {
        const auto hann = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / frameSize);
        window[i] = (float)std::sqrt (hann);
        hannSum += hann;
    }

    // The window is applied twice; the squared window summed over the four
    // overlapping frames is hannSum / hopSize at every sample.
    olaScale = (float)(hopSize / hannSum);

    // Measured rather than assumed: FFT engines differ in how they scale the inverse.
    std::fill (frameSamples.begin(), frameSamples.end(), 0.0f);
    frameSamples[3] = 1.0f;
    forwardTransform();
    inverseTransform();
    fftNorm = 1.0f / frameSamples[3];
}

// With Z = FFT of the samples packed as complex pairs, the even and odd samples'
// spectra are E = (Z[k] + conj Z[M - k]) / 2 and O = (Z[k] - conj Z[M - k]) / 2i,
// and bin k of the whole frame is E + w^k O (M = 512, w = e^(-2 pi i / 1024)).
// Written out in real arithmetic: a complex product would go through a library call.
void SpectralEngine::forwardTransform() noexcept
{
    fft.perform (reinterpret_cast<const juce::dsp::Complex<float>*> (frameSamples.data()), halfSpectrum.data(), false);

    const auto* z = reinterpret_cast<const float*> (halfSpectrum.data());
    const auto* w = reinterpret_cast<const float*> (twiddles.data());
    auto* bins = fftBuffer.data();

    bins[0] = z[0] + z[1];
    bins[1] = 0.0f;
    bins[2 * halfSize] = z[0] - z[1];
    bins[2 * halfSize + 1] = 0.0f;

    for (int k = 1; k < halfSize; ++k)
    {
        const auto zr = z[2 * k], zi = z[2 * k + 1];
        const auto mr = z[2 * (halfSize - k)], mi = -z[2 * (halfSize - k) + 1];
        const auto evenR = 0.5f * (zr + mr), evenI = 0.5f * (zi + mi);
        const auto oddR = 0.5f * (zi - mi), oddI = -0.5f * (zr - mr);
        const auto wr = w[2 * k], wi = w[2 * k + 1];
        bins[2 * k] = evenR + (wr * oddR - wi * oddI);
        bins[2 * k + 1] = evenI + (wr * oddI + wi * oddR);
    }
}

// The same relations backwards: E and O from bins k and M - k, Z[k] = E + i O.
void SpectralEngine::inverseTransform() noexcept
{
    const auto* bins = fftBuffer.data();
    const auto* w = reinterpret_cast<const float*> (twiddles.data());
    auto* z = reinterpret_cast<float*> (halfSpectrum.data());

    for (int k = 0; k < halfSize; ++k)
    {
        const auto xr = bins[2 * k], xi = bins[2 * k + 1];
        const auto mr = bins[2 * (halfSize - k)], mi = -bins[2 * (halfSize - k) + 1];
        const auto evenR = 0.5f * (xr + mr), evenI = 0.5f * (xi + mi);
        const auto diffR = 0.5f * (xr - mr), diffI = 0.5f * (xi - mi);
        const auto wr = w[2 * k], wi = -w[2 * k + 1];
        const auto oddR = diffR * wr - diffI * wi, oddI = diffR * wi + diffI * wr;
        z[2 * k] = evenR - oddI;
        z[2 * k + 1] = evenI + oddR;
    }

    fft.perform (halfSpectrum.data(), reinterpret_cast<juce::dsp::Complex<float>*> (frameSamples.data()), true);
}

void SpectralEngine::analyseFrame (const float* ring, float* magnitudesOut)
{
    // Ring slot writePosition holds the oldest sample: copy the two contiguous runs.
    const auto firstRun = frameSize - writePosition;
    auto* samples = frameSamples.data();

    for (int i = 0; i < firstRun; ++i)
        samples[i] = ring[writePosition + i] * window[i];

    for (int i = firstRun; i < frameSize; ++i)
        samples[i] = ring[i - firstRun] * window[i];

    forwardTransform();
    const auto* buffer = fftBuffer.data();

    for (int k = 0; k < numBins; ++k)
    {
        const auto re = (double)buffer[2 * k];
        const auto im = (double)buffer[2 * k + 1];
        magnitudesOut[k] = (float)std::sqrt (re * re + im * im);
    }
}

void SpectralEngine::synthesiseFrame (int channel)
{
    jassert (channel >= 0 && channel < maxChannels);
    auto* buffer = fftBuffer.data();

    for (int k = 0; k < numBins; ++k)
    {
        buffer[2 * k] *= frameMask[k];
        buffer[2 * k + 1] *= frameMask[k];
    }

    inverseTransform();

    const auto scale = fftNorm * olaScale;
    const auto* samples = frameSamples.data();
    auto* ring = outputRings[channel];
    const auto firstRun = frameSize - writePosition;

    for (int i = 0; i < firstRun; ++i)
        ring[writePosition + i] += (samples[i] * window[i]) * scale;

    for (int i = firstRun; i < frameSize; ++i)
        ring[i - firstRun] += (samples[i] * window[i]) * scale;
}
