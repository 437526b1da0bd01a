#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

struct FrameContext;

/** Short-time Fourier machinery of the full-precision mode: per channel the
    last 1024 input samples and the 1024 output samples still being
    overlap-added, one 1024-point FFT and the sqrt-Hann window.

    The owner feeds the rings sample by sample (slot writePosition holds the
    oldest input between samples) and calls processFrame every 256 samples.
    With an all-ones mask the output is the input delayed by exactly
    frameSize samples. Nothing allocates after construction. */
class SpectralEngine
{
public:
    static constexpr int fftOrder = 10;
    static constexpr int frameSize = 1 << fftOrder;
    static constexpr int hopSize = 256;
    static constexpr int numBins = frameSize / 2 + 1;
    static constexpr int maxChannels = 2;
    static constexpr int ringMask = frameSize - 1;

    SpectralEngine();

    /** Clears both rings and the counters; window, factors and channel count stay. */
    void reset();

    /** Fills the window and olaScale and measures fftNorm (the preparation's steps). */
    void prepareWindowAndNorm();

    /** Windows the ring's 1024 samples (oldest first), transforms them, leaves the
        spectrum in fftBuffer and writes the 513 magnitudes. */
    void analyseFrame (const float* ring, float* magnitudesOut);

    /** Multiplies the spectrum in fftBuffer by frameMask, transforms it back and
        overlap-adds the windowed result into the output ring of the channel. */
    void synthesiseFrame (int channel);

    /** The 1024 real samples in frameSamples to bins 0..512 in fftBuffer, as (re, im) pairs. */
    void forwardTransform() noexcept;

    /** Bins 0..512 in fftBuffer back to 1024 real samples in frameSamples, scaled as the FFT engine scales. */
    void inverseTransform() noexcept;

    /** One frame of every channel: analysis, mask composition, resynthesis.
        Defined with the mask composition in processor/. */
    void processFrame (const FrameContext& context);

    // A real frame runs as a complex one of half the length (even samples real,
    // odd ones imaginary), out of place: JUCE's in-place real-only transforms run
    // FFTW's buffered solver, which allocates on every call.
    juce::dsp::FFT fft;
    std::vector<float> fftBuffer;                            // bins 0..512 as (re, im) pairs
    std::vector<float> frameSamples;                         // 1024 samples
    std::vector<juce::dsp::Complex<float>> halfSpectrum;     // the half-length transform
    std::vector<juce::dsp::Complex<float>> twiddles;         // e^(-2 pi i k / 1024), k = 0..511
    float window[frameSize];
    float inputRings[maxChannels][frameSize];
    float outputRings[maxChannels][frameSize];
    float magnitudes[maxChannels][numBins];
    float frameMask[numBins];
    int numChannels = 1;
    int writePosition = 0;
    int hopCounter = 0;
    float olaScale = 1.0f;
    float fftNorm = 1.0f;
};
