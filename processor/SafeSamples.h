#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Input that the chain can hold: NaN and infinity would stay in every
    envelope, ring and recurrent state for good, and huge values overflow the
    squares the detectors and the spectrum take. Far above any real signal, so
    real audio passes untouched. */
constexpr float maxSafeSampleMagnitude = 1000.0f; // +60 dBFS

/** Replaces every sample of every channel that is not finite with 0 and
    limits the others to ±maxSafeSampleMagnitude. Audio thread; no allocation. */
void replaceUnsafeSamples (juce::AudioBuffer<float>& buffer) noexcept;
