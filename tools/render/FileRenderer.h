#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace quelfa::render
{
/** Streams input (and the sidechain, when there is one) block by block through
    a prepared plug-in into output. The plug-in's reported latency is dropped:
    it is fed that many samples of silence after the input, and the first that
    many output samples are discarded, so the output is as long as the input and
    lines up with it. A sidechain shorter than the input is followed by silence.
    progress receives the fraction done after each block. */
juce::Result renderThroughPlugin (juce::AudioProcessor& plugin, juce::AudioFormatReader& input,
                                  juce::AudioFormatReader* sidechain, juce::AudioFormatWriter& output,
                                  int blockSize, const std::function<void (double)>& progress);
} // namespace quelfa::render
