/*
 * Checks that a JUCE FFT of order 10 is built with 1024 points.
 */
#include "SpectralEngine.h"
#include <gtest/gtest.h>
TEST (Smoke, FftConstructs)
{
    juce::dsp::FFT fft (10);
    EXPECT_EQ (fft.getSize(), 1024);
}
