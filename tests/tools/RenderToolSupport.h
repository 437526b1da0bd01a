#pragma once

#include "ChildRun.h"
#include "ProcessorHarness.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <vector>

/** Runs the built quelfa-render and reads and writes the files it works on. */
namespace tool
{
/** Runs the tool with the arguments; a launcher, when given, runs it (its command comes first). */
inline Run render (const juce::StringArray& arguments, const juce::StringArray& launcher = {})
{
    juce::StringArray command (launcher);
    command.add (juce::File (QUELFA_RENDER_PATH).getFullPathName());
    command.addArray (arguments);

    // Generous: a sanitizer build on a loaded machine is many times slower than a release build.
    return runChild (command, 300000);
}

/** 32-bit float WAV, or 24-bit AIFF for .aif and .aiff. */
inline void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate = 48000.0)
{
    file.deleteFile();
    const auto aiff = file.hasFileExtension ("aif;aiff");
    std::unique_ptr<juce::AudioFormat> format;

    if (aiff)
        format = std::make_unique<juce::AiffAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr) << file.getFullPathName();
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(),
                                                                              aiff ? 24 : 32, {}, 0));
    ASSERT_NE (writer, nullptr) << file.getFullPathName();
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

inline std::unique_ptr<juce::AudioFormatReader> openAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

/** The file's samples as floats; no channels when it cannot be read. */
inline juce::AudioBuffer<float> readAudio (const juce::File& file)
{
    const auto reader = openAudio (file);

    if (reader == nullptr)
        return {};

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

inline float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    auto largest = 0.0f;

    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (a.getSample (c, i) - b.getSample (c, i)));

    return largest;
}

inline juce::AudioBuffer<float> padded (const juce::AudioBuffer<float>& audio, int numSamples)
{
    juce::AudioBuffer<float> result (audio.getNumChannels(), numSamples);
    result.clear();

    for (int c = 0; c < audio.getNumChannels(); ++c)
        result.copyFrom (c, 0, audio, c, 0, std::min (numSamples, audio.getNumSamples()));

    return result;
}

struct Setting
{
    const char* id;
    const char* value;
};

/** What the processor itself gives for input, latency removed, in the tool's 512-sample blocks. */
inline juce::AudioBuffer<float> renderInProcess (const juce::AudioBuffer<float>& input, int source, const std::vector<Setting>& settings,
                                                 const juce::AudioBuffer<float>* sidechain = nullptr)
{
    ProcessorHarness harness (input.getNumChannels(), sidechain != nullptr ? sidechain->getNumChannels() : 0);
    harness.processor->currentSource = source;

    for (const auto& setting : settings)
        harness.set (setting.id, juce::String (setting.value).getFloatValue());

    harness.prepare (48000.0, 512);
    const auto latency = harness.processor->getLatencySamples();
    const auto total = input.getNumSamples() + latency;
    const auto paddedSidechain = sidechain != nullptr ? padded (*sidechain, total) : juce::AudioBuffer<float>();
    const auto output = harness.render (padded (input, total), 512, sidechain != nullptr ? &paddedSidechain : nullptr);

    juce::AudioBuffer<float> aligned (output.getNumChannels(), input.getNumSamples());

    for (int c = 0; c < output.getNumChannels(); ++c)
        aligned.copyFrom (c, 0, output, c, latency, input.getNumSamples());

    return aligned;
}

/** A fresh folder for one test's files, removed afterwards. */
struct Scratch
{
    Scratch() { folder.createDirectory(); }
    ~Scratch() { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    const juce::File folder = juce::File::createTempFile ("quelfa-render-test");
};
} // namespace tool
