// Renders the editor to PNG files, after a few seconds of drum audio have gone
// through the processor so that the scope and the meter show signal.
//
//   quelfa-screenshots <output folder> [<input wav>]
//
// Without the input file (the demo's snare recording) the tool plays a
// synthesised snare with hi-hat bleed. Needs no display.

#include "QuelfaContent.h"
#include "QuelfaEditor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>

namespace
{
constexpr double synthRate = 48000.0;
constexpr int blockSize = 512;

/** Snare hits every half second over hi-hat bleed every eighth of a second. */
juce::AudioBuffer<float> synthesiseSnareWithBleed()
{
    constexpr double seconds = 3.6; // ends 50 ms after the last hit, so the meter still shows it
    juce::AudioBuffer<float> audio (2, (int)(seconds * synthRate));
    juce::Random random (7);
    float previousNoise = 0.0f;

    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const auto t = (double)i / synthRate;
        const auto sinceSnare = std::fmod (t + 0.45, 0.5);
        const auto sinceHat = std::fmod (t, 0.125);

        const auto noise = random.nextFloat() * 2.0f - 1.0f;
        const auto hiss = noise - previousNoise; // a first difference leaves the highs: cymbal-like
        previousNoise = noise;

        const auto body = 0.6 * std::sin (juce::MathConstants<double>::twoPi * 190.0 * sinceSnare) * std::exp (-sinceSnare / 0.05);
        const auto rattle = 0.4 * noise * std::exp (-sinceSnare / 0.12);
        const auto hat = 0.08 * hiss * std::exp (-sinceHat / 0.03) + 0.01 * hiss;
        const auto sample = (float) (0.5 * (body + rattle + hat)); // hits peak near -8 dBFS, as a tracked snare

        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            audio.setSample (channel, i, sample);
    }

    return audio;
}

/** Up to eight seconds of the file as stereo, with its sample rate; empty when it does not read. */
juce::AudioBuffer<float> readInput (const juce::File& file, double& sampleRate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr || reader->sampleRate <= 0.0)
        return {};

    sampleRate = reader->sampleRate;
    const auto length = (int)std::min<juce::int64> (reader->lengthInSamples, (juce::int64) (8.0 * sampleRate));
    juce::AudioBuffer<float> audio (2, length);
    reader->read (&audio, 0, length, 0, true, true);
    return audio;
}

void play (QuelfaProcessor& processor, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> block (processor.getTotalNumInputChannels(), blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start + blockSize <= audio.getNumSamples(); start += blockSize)
    {
        block.clear();

        for (int channel = 0; channel < std::min (2, block.getNumChannels()); ++channel)
            block.copyFrom (channel, 0, audio, channel, start, blockSize);

        processor.processBlock (block, midi);
    }
}

struct View
{
    const char* name;
    bool panelOpen;
    float scale;
    int source;
};

bool render (QuelfaProcessor& processor, const View& view, const juce::File& folder)
{
    processor.gateExpanded = view.panelOpen;
    processor.guiScale = view.scale;
    processor.currentSource = view.source;

    QuelfaEditor editor (processor);

    // The status line is written by the first refresh, 100 ms after opening.
    for (auto* child : editor.getChildren())
        if (auto* content = dynamic_cast<QuelfaContent*> (child))
            content->timerCallback();

    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    const auto file = folder.getChildFile (juce::String (view.name) + ".png");
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;

    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        return false;

    std::cout << file.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")\n";
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: quelfa-screenshots <output folder> [<input wav>]\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceSession;
    const auto here = juce::File::getCurrentWorkingDirectory();
    const auto folder = here.getChildFile (argv[1]);

    if (! folder.createDirectory())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    auto sampleRate = synthRate;
    auto audio = argc > 2 ? readInput (here.getChildFile (argv[2]), sampleRate) : juce::AudioBuffer<float>();

    if (audio.getNumSamples() == 0)
    {
        sampleRate = synthRate;
        audio = synthesiseSnareWithBleed();
        std::cout << "input: synthesised snare with hi-hat bleed\n";
    }
    else
    {
        std::cout << "input: " << argv[2] << "\n";
    }

    QuelfaProcessor processor;
    play (processor, audio, sampleRate);

    // Both panel states at both scales, each drum tab once.
    const View views[] = {
        {"editor-closed-1.0-kick", false, 1.0f, 0},
        {"editor-open-1.0-snare", true, 1.0f, 1},
        {"editor-closed-1.5-snare-bottom", false, 1.5f, 2},
        {"editor-open-1.5-toms", true, 1.5f, 3},
    };

    for (const auto& view : views)
        if (! render (processor, view, folder))
            return 1;

    return 0;
}
