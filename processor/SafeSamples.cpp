#include "SafeSamples.h"

#include <cmath>

void replaceUnsafeSamples (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto numSamples = buffer.getNumSamples();

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = samples[i];
            samples[i] = std::isfinite (x) ? juce::jlimit (-maxSafeSampleMagnitude, maxSafeSampleMagnitude, x) : 0.0f;
        }
    }
}
