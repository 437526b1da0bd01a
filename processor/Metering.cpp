#include "QuelfaProcessor.h"

void QuelfaProcessor::updateMeters (const juce::AudioBuffer<float>& mainBus, int numChannels)
{
    const auto numSamples = mainBus.getNumSamples();

    for (int meter = 0; meter < 2; ++meter)
    {
        const auto source = std::min (meter, numChannels - 1); // a mono block feeds both meters
        const auto peak = mainBus.getMagnitude (source, 0, numSamples);
        const auto previous = outputLevels[meter].load (std::memory_order_relaxed);
        outputLevels[meter].exchange (peak > previous ? peak : previous * 0.82f + peak * 0.18f);
    }
}

void QuelfaProcessor::feedScope (int numSamples)
{
    // The input side reaches the ring four columns (1024 samples) late, so that in
    // full-precision mode both values of an entry describe the same audio.
    const auto detector = detectorLevel.load (std::memory_order_relaxed);

    for (int i = 0; i < numSamples; ++i)
    {
        columnInputPeak = std::max (columnInputPeak, inputPeaks[(size_t) i]);
        columnOutputPeak = std::max (columnOutputPeak, outputPeaks[(size_t) i]);

        if (++columnSamples < SpectralEngine::hopSize)
            continue;

        const auto delayed = scopeDelay[scopeDelayIndex];
        scopeDelay[scopeDelayIndex] = std::max (columnInputPeak, detector);
        scopeDelayIndex = (scopeDelayIndex + 1) % 4;
        scopeRing.push (delayed, std::min (delayed, columnOutputPeak));

        columnInputPeak = 0.0f;
        columnOutputPeak = 0.0f;
        columnSamples = 0;
    }
}
