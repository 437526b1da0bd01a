#include "SpectralEngine.h"

#include <algorithm>
#include <cmath>

SpectralEngine::SpectralEngine()
    : fft (fftOrder),
      fftBuffer ((size_t)(2 * frameSize), 0.0f)
{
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
    std::fill (fftBuffer.begin(), fftBuffer.end(), 0.0f);
    fftBuffer[3] = 1.0f;
    fft.performRealOnlyForwardTransform (fftBuffer.data(), true);
    fft.performRealOnlyInverseTransform (fftBuffer.data());
    fftNorm = 1.0f / fftBuffer[3];
}

void SpectralEngine::analyseFrame (const float* ring, float* magnitudesOut)
{
    // Ring slot writePosition holds the oldest sample: copy the two contiguous runs.
    const auto firstRun = frameSize - writePosition;
    auto* buffer = fftBuffer.data();

    for (int i = 0; i < firstRun; ++i)
        buffer[i] = ring[writePosition + i] * window[i];

    for (int i = firstRun; i < frameSize; ++i)
        buffer[i] = ring[i - firstRun] * window[i];

    std::fill (buffer + frameSize, buffer + 2 * frameSize, 0.0f);

    fft.performRealOnlyForwardTransform (buffer, true);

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

    fft.performRealOnlyInverseTransform (buffer);

    const auto scale = fftNorm * olaScale;
    auto* ring = outputRings[channel];
    const auto firstRun = frameSize - writePosition;

    for (int i = 0; i < firstRun; ++i)
        ring[writePosition + i] += (buffer[i] * window[i]) * scale;

    for (int i = firstRun; i < frameSize; ++i)
        ring[i - firstRun] += (buffer[i] * window[i]) * scale;
}
