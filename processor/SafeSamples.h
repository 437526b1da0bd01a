#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** NaN and infinity would stay in every envelope, ring and recurrent state for
    good: they count as silence everywhere, the bypass included. */
void replaceNonFiniteSamples (juce::AudioBuffer<float>& buffer) noexcept;

/** Finite samples overflow the chain's squares only far above any real signal:
    from about 1e17 the model's band energies (its running mean then stays
    infinite), from 1e19 the onset followers, from 1e20 the gate and the sustain
    shaper, and at 3e38 the output itself. The chain, never the bypass, works on
    samples limited to this, ten million times below the first of them. */
constexpr float maxProcessedSampleMagnitude = 1.0e10f; // +200 dBFS

/** Limits every sample of every channel to ±maxProcessedSampleMagnitude. Audio thread; no allocation. */
void limitSamplesForProcessing (juce::AudioBuffer<float>& buffer) noexcept;
