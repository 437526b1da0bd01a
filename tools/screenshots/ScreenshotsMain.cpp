// Renders the editor to PNG files, each view after a few seconds of its own
// drum's audio have gone through the processor, so that the scope and the
// meter show what that drum looks like.
//
//   quelfa-screenshots <output folder> [<snare top wav>]
//
// The snare view plays the given file (the demo's snare recording) when there
// is one; the other views, and the snare without it, play synthesised hits of
// their drum with hi-hat bleed. Needs no display.

#include "QuelfaContent.h"
#include "QuelfaEditor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>

namespace
{
constexpr double synthRate = 48000.0;
constexpr int blockSize = 512;

/** One hit of a drum as its close mic hears it, t seconds after the stick landed. */
double drumHit (int source, double t, float noise, float hiss)
{
    constexpr auto twoPi = juce::MathConstants<double>::twoPi;

    switch (source)
    {
        case 0: // kick: a tone falling from about 120 to 50 Hz, and the beater's click
            return 0.9 * std::sin (twoPi * (50.0 * t + 70.0 * 0.03 * (1.0 - std::exp (-t / 0.03)))) * std::exp (-t / 0.07)
                   + 0.2 * noise * std::exp (-t / 0.004);
        case 2: // snare bottom: mostly the wires, bright and rattling
            return 0.15 * std::sin (twoPi * 190.0 * t) * std::exp (-t / 0.04) + 0.5 * hiss * std::exp (-t / 0.15);
        case 3: // tom: a low ringing tone that sinks a little
            return 0.7 * std::sin (twoPi * (105.0 * t + 25.0 * 0.08 * (1.0 - std::exp (-t / 0.08)))) * std::exp (-t / 0.15)
                   + 0.1 * noise * std::exp (-t / 0.01);
        default: // snare top: the shell's body and the wires
            return 0.6 * std::sin (twoPi * 190.0 * t) * std::exp (-t / 0.05) + 0.4 * noise * std::exp (-t / 0.12);
    }
}

/** Hits of one drum every half second over hi-hat bleed every eighth of a second. */
juce::AudioBuffer<float> synthesiseDrumWithBleed (int source)
{
    constexpr double seconds = 3.6; // ends 50 ms after the last hit, so the meter still shows it
    juce::AudioBuffer<float> audio (2, (int)(seconds * synthRate));
    juce::Random random (7 + source);
    float previousNoise = 0.0f;

    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const auto t = (double)i / synthRate;
        const auto sinceHit = std::fmod (t + 0.45, 0.5);
        const auto sinceHat = std::fmod (t, 0.125);

        const auto noise = random.nextFloat() * 2.0f - 1.0f;
        const auto hiss = noise - previousNoise; // a first difference leaves the highs: cymbal-like
        previousNoise = noise;

        const auto hat = 0.08 * hiss * std::exp (-sinceHat / 0.03) + 0.01 * hiss;
        const auto sample = (float) (0.5 * (drumHit (source, sinceHit, noise, hiss) + hat)); // hits peak near -8 dBFS, as a tracked drum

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
        std::cerr << "usage: quelfa-screenshots <output folder> [<snare top wav>]\n";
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

    double snareRate = synthRate;
    const auto snare = argc > 2 ? readInput (here.getChildFile (argv[2]), snareRate) : juce::AudioBuffer<float>();

    // Both panel states at both scales, each drum tab once.
    const View views[] = {
        {"editor-closed-1.0-kick", false, 1.0f, 0},
        {"editor-open-1.0-snare", true, 1.0f, 1},
        {"editor-closed-1.5-snare-bottom", false, 1.5f, 2},
        {"editor-open-1.5-toms", true, 1.5f, 3},
    };

    for (const auto& view : views)
    {
        QuelfaProcessor processor;
        processor.currentSource = view.source;

        if (view.source == 1 && snare.getNumSamples() > 0)
        {
            std::cout << "snare: " << argv[2] << "\n";
            play (processor, snare, snareRate);
        }
        else
        {
            std::cout << view.name << ": synthesised hits with hi-hat bleed\n";
            play (processor, synthesiseDrumWithBleed (view.source), synthRate);
        }

        if (! render (processor, view, folder))
            return 1;
    }

    return 0;
}
