/*
 * Two in-place passes over every channel of a buffer: one turns NaN and infinity into zero, the
 * other clamps finite samples to ±maxProcessedSampleMagnitude.
 */
#include "SafeSamples.h"

#include <cmath>

void replaceNonFiniteSamples (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto numSamples = buffer.getNumSamples();

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);

        for (int i = 0; i < numSamples; ++i)
            samples[i] = std::isfinite (samples[i]) ? samples[i] : 0.0f;
    }
}

// Infinities land on the limits, but NaN fails both of jlimit's comparisons and comes out
// unchanged, so NaN is left to replaceNonFiniteSamples.
void limitSamplesForProcessing (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto numSamples = buffer.getNumSamples();

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);

        for (int i = 0; i < numSamples; ++i)
            samples[i] = juce::jlimit (-maxProcessedSampleMagnitude, maxProcessedSampleMagnitude, samples[i]);
    }
}
