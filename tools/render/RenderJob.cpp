#include "RenderJob.h"

#include "FileRenderer.h"
#include "PluginHost.h"

namespace quelfa::render
{
namespace
{
juce::Result openAudioFile (const juce::File& file, const juce::String& role,
                            std::unique_ptr<juce::AudioFormatReader>& reader)
{
    if (! file.existsAsFile())
        return juce::Result::fail (role + " file not found: " + file.getFullPathName());

    // FLAC and Ogg are not compiled into this JUCE build.
    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    reader.reset (formats.createReaderFor (file));

    if (reader == nullptr)
        return juce::Result::fail ("cannot read the " + role + " file " + file.getFullPathName() + ": not a WAV or AIFF file");

    if (reader->numChannels < 1 || reader->numChannels > 2)
        return juce::Result::fail ("the " + role + " file " + file.getFullPathName() + " has " + juce::String (reader->numChannels)
                                   + " channels; only mono and stereo are supported");

    return juce::Result::ok();
}

/** A WAV writer and the file stream that it owns. */
struct WavOutput
{
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::FileOutputStream* stream = nullptr;
};

WavOutput createWavWriter (const juce::File& file, double sampleRate, int channels, int bitsPerSample)
{
    auto stream = file.createOutputStream();

    if (stream == nullptr)
        return {};

    // The writer owns the stream only when it could be created.
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, (unsigned int) channels,
                                                                                              bitsPerSample, {}, 0));
    if (writer == nullptr)
        return {};

    return { std::move (writer), stream.release() };
}

/** Writes the header with the final length and the data still buffered, which the
    writer would otherwise write as it closes, where a failure goes unseen (a full
    disk, a size limit). A short write sets no error, so the file's size is checked too.
    It has one right size: the data as written, plus the pad byte that RIFF asks after
    an odd-length data chunk, which the writer puts past the stream's position. Every
    chunk starts at an even offset, so the data chunk's length is odd when its end is. */
juce::Result finishWav (const WavOutput& output)
{
    output.writer->flush();
    output.stream->flush();

    if (const auto status = output.stream->getStatus(); status.failed())
        return status;

    const auto end = output.stream->getPosition();
    const auto expectedSize = end + (end & 1);
    const auto size = output.stream->getFile().getSize();

    if (size != expectedSize)
        return juce::Result::fail ("the file has " + juce::String (size) + " bytes where " + juce::String (expectedSize)
                                   + " were written");

    return juce::Result::ok();
}

juce::Result preparePlugin (juce::AudioPluginInstance& plugin, const RenderOptions& options,
                            double sampleRate, int mainChannels, int sidechainChannels)
{
    auto result = setChannelLayout (plugin, mainChannels, sidechainChannels);

    if (result.wasOk())
        result = selectDrum (plugin, options.drum);

    for (const auto& [id, value] : options.settings)
        if (result.wasOk())
            result = setParameter (plugin, id, value);

    if (result.wasOk())
    {
        // JUCE's VST3 host reads the latency before it activates the plug-in, and
        // the plug-in settles its latency (0 in live mode) only when activated; the
        // news of the change comes back asynchronously. A second activation reads
        // the settled value at once.
        plugin.setNonRealtime (true);
        plugin.prepareToPlay (sampleRate, options.blockSize);
        plugin.releaseResources();
        plugin.prepareToPlay (sampleRate, options.blockSize);
    }

    return result;
}
} // namespace

juce::Result runRenderJob (const RenderOptions& options, const std::function<void (double)>& progress)
{
    std::unique_ptr<juce::AudioFormatReader> input, sidechain;

    if (auto opened = openAudioFile (options.input, "input", input); opened.failed())
        return opened;

    if (options.sidechain != juce::File())
    {
        if (auto opened = openAudioFile (options.sidechain, "sidechain", sidechain); opened.failed())
            return opened;

        if (sidechain->sampleRate != input->sampleRate)
            return juce::Result::fail ("the sidechain's sample rate (" + juce::String (sidechain->sampleRate)
                                       + " Hz) differs from the input's (" + juce::String (input->sampleRate) + " Hz)");
    }

    if (! options.output.hasFileExtension ("wav"))
        return juce::Result::fail ("the output must be a .wav file: " + options.output.getFullPathName());

    if (options.output.isDirectory())
        return juce::Result::fail ("the output is a directory: " + options.output.getFullPathName());

    // Written next to the output and moved over it at the end, so a failed run leaves no partial file.
    juce::TemporaryFile temporary (options.output);
    auto output = createWavWriter (temporary.getFile(), input->sampleRate, (int) input->numChannels, options.bitsPerSample);

    if (output.writer == nullptr)
        return juce::Result::fail ("cannot write the output file " + options.output.getFullPathName());

    juce::String error;
    auto plugin = loadPlugin (options.plugin, input->sampleRate, options.blockSize, error);

    if (plugin == nullptr)
        return juce::Result::fail (error);

    const auto sidechainChannels = sidechain != nullptr ? (int) sidechain->numChannels : 0;

    if (auto prepared = preparePlugin (*plugin, options, input->sampleRate, (int) input->numChannels, sidechainChannels); prepared.failed())
        return prepared;

    const auto rendered = renderThroughPlugin (*plugin, *input, sidechain.get(), *output.writer, options.blockSize, progress);
    plugin->releaseResources();

    if (rendered.failed())
        return rendered;

    if (const auto finished = finishWav (output); finished.failed())
        return juce::Result::fail ("cannot write the output file " + options.output.getFullPathName() + ": " + finished.getErrorMessage());

    output.writer.reset();

    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot write the output file " + options.output.getFullPathName());

    return juce::Result::ok();
}
} // namespace quelfa::render
