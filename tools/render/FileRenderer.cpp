/*
 * Renders an input through a plug-in block by block in one reused buffer. The first channels of
 * that buffer hold the input and the channels after them hold the sidechain. readBlock silences
 * its channels before reading only what the file still has, so a position past the end yields
 * zeros. renderThroughPlugin runs for the plug-in's latency past the input's end and drops that
 * many samples from the start of the output.
 */
#include "FileRenderer.h"

namespace quelfa::render
{
namespace
{
/** Fills the reader's channels of block, from firstChannel on, with the samples
    from start; positions past the end of the file read as silence. */
bool readBlock (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& block, int firstChannel, juce::int64 start)
{
    const auto channels = (int) reader.numChannels;
    const auto length = block.getNumSamples();

    for (int c = 0; c < channels; ++c)
        block.clear (firstChannel + c, 0, length);

    // The samples left in the file, clamped to the block: a 1000-sample file read at 960 with
    // 64-sample blocks gives 40, and read at 1024 gives 0.
    const auto available = (int) juce::jlimit<juce::int64> (0, length, reader.lengthInSamples - start);

    if (available == 0)
        return true;

    // The second pointer is null for a mono reader.
    float* destinations[2] = { block.getWritePointer (firstChannel),
                               channels > 1 ? block.getWritePointer (firstChannel + 1) : nullptr };
    return reader.read (destinations, channels, start, available);
}
} // namespace

juce::Result renderThroughPlugin (juce::AudioProcessor& plugin, juce::AudioFormatReader& input,
                                  juce::AudioFormatReader* sidechain, juce::AudioFormatWriter& output,
                                  int blockSize, const std::function<void (double)>& progress)
{
    const auto mainChannels = (int) input.numChannels;
    const auto sidechainChannels = sidechain != nullptr ? (int) sidechain->numChannels : 0;
    const auto latency = (juce::int64) juce::jmax (0, plugin.getLatencySamples());
    const auto total = input.lengthInSamples + latency;

    // Main channels come first and sidechain channels start at index mainChannels, matching the
    // firstChannel arguments below.
    juce::AudioBuffer<float> block (mainChannels + sidechainChannels, blockSize);
    juce::MidiBuffer midi;

    for (juce::int64 position = 0; position < total; position += blockSize)
    {
        const auto length = (int) juce::jmin ((juce::int64) blockSize, total - position);
        // The final block may be shorter than blockSize, and avoiding reallocation keeps the
        // buffer's storage for it.
        block.setSize (block.getNumChannels(), length, false, false, true);

        if (! readBlock (input, block, 0, position))
            return juce::Result::fail ("cannot read the input at sample " + juce::String (position));

        if (sidechain != nullptr && ! readBlock (*sidechain, block, mainChannels, position))
            return juce::Result::fail ("cannot read the sidechain at sample " + juce::String (position));

        midi.clear();
        plugin.processBlock (block, midi);

        // Output that still falls inside the latency is skipped. With a latency of 100 and blocks
        // of 64, the first block writes nothing and the second writes only its last 28 samples.
        const auto skip = (int) juce::jlimit<juce::int64> (0, length, latency - position);

        if (skip < length && ! output.writeFromAudioSampleBuffer (block, skip, length - skip))
            return juce::Result::fail ("cannot write the output");

        if (progress != nullptr)
            progress ((double) (position + length) / (double) total);
    }

    return juce::Result::ok();
}
} // namespace quelfa::render
