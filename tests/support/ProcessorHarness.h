/*
 * Wraps one QuelfaProcessor for in-process tests and adds signal generators for test input. The
 * constructor fixes the bus layout, prepare() must run before render(), and set() and get() work
 * in plain parameter units. render() cuts the input into host-sized blocks, passes each one
 * through processBlock in place and gathers the main output. The signals namespace builds
 * deterministic test buffers.
 */
#pragma once

#include "QuelfaProcessor.h"

#include <memory>

/** Drives a QuelfaProcessor in process, the way a host would. */
struct ProcessorHarness
{
    // Input bus 0 and output bus 0 share one set: mono for 1 channel, stereo for any other count.
    // Input bus 1 is the sidechain: disabled for 0, mono for 1, stereo otherwise.
    explicit ProcessorHarness (int mainChannels = 2, int sidechainChannels = 0)
    {
        juce::AudioProcessor::BusesLayout layout;
        const auto main = mainChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        layout.inputBuses.add (main);
        layout.outputBuses.add (main);
        layout.inputBuses.add (sidechainChannels == 0   ? juce::AudioChannelSet::disabled()
                               : sidechainChannels == 1 ? juce::AudioChannelSet::mono()
                                                        : juce::AudioChannelSet::stereo());
        processor->setBusesLayout (layout);
    }

    // The id must name a parameter of the tree, because the pointer is used unchecked. The value
    // is in plain units and is mapped through the parameter's range to 0..1.
    void set (const char* id, float value)
    {
        auto* parameter = processor->parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    float get (const char* id) const
    {
        return processor->parameters.getRawParameterValue (id)->load();
    }

    void prepare (double sampleRate = 48000.0, int blockSize = 512)
    {
        // Sets the rate and block size first, so getSampleRate() and getBlockSize() already report
        // them inside prepareToPlay.
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
    }

    /** Processes input (main channels, then sidechain channels) in blocks of
        blockSize and returns the main output. */
    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, int blockSize,
                                     const juce::AudioBuffer<float>* sidechain = nullptr)
    {
        const auto mainChannels = processor->getMainBusNumInputChannels();
        const auto totalChannels = processor->getTotalNumInputChannels();
        juce::AudioBuffer<float> output (mainChannels, input.getNumSamples());
        juce::AudioBuffer<float> block (totalChannels, blockSize);
        juce::MidiBuffer midi;

        // For 1200 samples in blocks of 512, the blocks are 512, 512 and 176 samples long.
        for (int start = 0; start < input.getNumSamples(); start += blockSize)
        {
            const auto length = std::min (blockSize, input.getNumSamples() - start);
            // Shrinking the last block reuses the existing storage. The clear leaves any channel
            // without a source at zero, such as the sidechain when none is given.
            block.setSize (totalChannels, length, false, false, true);
            block.clear();

            // The source channel is clamped, so mono input fills both stereo channels (c = 1 reads
            // channel 0).
            for (int c = 0; c < mainChannels; ++c)
                block.copyFrom (c, 0, input, std::min (c, input.getNumChannels() - 1), start, length);

            if (sidechain != nullptr)
                for (int c = mainChannels; c < totalChannels; ++c)
                    block.copyFrom (c, 0, *sidechain, std::min (c - mainChannels, sidechain->getNumChannels() - 1), start, length);

            processor->processBlock (block, midi);

            for (int c = 0; c < mainChannels; ++c)
                output.copyFrom (c, start, block, c, 0, length);
        }

        return output;
    }

    std::unique_ptr<QuelfaProcessor> processor = std::make_unique<QuelfaProcessor>();
};

namespace signals
{
inline juce::AudioBuffer<float> sine (int channels, int numSamples, double frequency, float amplitude, double sampleRate = 48000.0)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate));
    return buffer;
}

/** Decaying noise bursts (drum-like hits every period samples) over steady quieter noise (bleed). */
inline juce::AudioBuffer<float> hitsOverBleed (int channels, int numSamples, int period = 12000, int seed = 1)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, numSamples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < numSamples; ++i)
        {
            // Each hit's envelope restarts every period samples. With period 12000, sample 14400
            // is 2400 samples in, giving a peak of 0.5·e⁻¹ ≈ 0.18.
            const auto sinceHit = (float) (i % period);
            const auto hit = 0.5f * std::exp (-sinceHit / 2400.0f) * (random.nextFloat() * 2.0f - 1.0f);
            const auto bleed = 0.01f * (random.nextFloat() * 2.0f - 1.0f);
            buffer.setSample (c, i, hit + bleed);
        }
    return buffer;
}
} // namespace signals
