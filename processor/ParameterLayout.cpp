/*
 * Builds the plug-in's parameter layout: fixed global controls, then a detector low-cut and
 * high-cut pair for each source. The IDs of each pair come from per-source tables, and their
 * defaults come from sourceProfiles. Small helpers wrap JUCE's parameter types with version 1 IDs
 * and a unit label. skewForCentre picks a range skew so the knob's halfway point lands on a chosen
 * value.
 */
#include "QuelfaProcessor.h"

#include <cmath>

namespace
{
const char* const lowCutParameterIds[numSources] = { "gatelow_kick", "gatelow_snare", "gatelow_bottom", "gatelow_toms" };
const char* const highCutParameterIds[numSources] = { "gatehigh_kick", "gatehigh_snare", "gatehigh_bottom", "gatehigh_toms" };
const char* const sourceWords[numSources] = { "Kick", "Snare", "Snare Bottom", "Toms" };

/** The skew that puts the middle of the knob travel at centre. */
float skewForCentre (float start, float end, float centre)
{
    // With JUCE's skew the value at proportion p is start + (end - start) * p^(1/skew); requiring
    // p = 0.5 to give centre yields this. For -90..0 dB with centre -24 it is log 0.5 / log
    // (66/90) ≈ 2.24. Centre must lie strictly between start and end, or the logarithm has no
    // finite answer.
    return std::log (0.5f) / std::log ((centre - start) / (end - start));
}

juce::NormalisableRange<float> range (float start, float end, float interval, float skew = 1.0f)
{
    // An interval of 0 leaves the value continuous.
    return { start, end, interval, skew };
}

std::unique_ptr<juce::AudioParameterFloat> floatParam (const char* id, const juce::String& name,
                                                       juce::NormalisableRange<float> r, float defaultValue, const char* label)
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, r, defaultValue,
                                                        juce::AudioParameterFloatAttributes().withLabel (label));
}

std::unique_ptr<juce::AudioParameterBool> boolParam (const char* id, const juce::String& name, bool defaultValue,
                                                     juce::AudioParameterBoolAttributes attributes = {})
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultValue, attributes);
}
} // namespace

// The source passes through clampSource before it indexes the ID table.
const char* QuelfaProcessor::gateLowParamId (int source)
{
    return lowCutParameterIds[clampSource (source)];
}

const char* QuelfaProcessor::gateHighParamId (int source)
{
    return highCutParameterIds[clampSource (source)];
}

juce::AudioProcessorValueTreeState::ParameterLayout QuelfaProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (floatParam ("debleed", "De-Bleed", range (0.0f, 100.0f, 0.0f), 50.0f, "%"));
    // Skew ≈ 2.24, so half the knob travel covers -90..-24 dB.
    layout.add (floatParam ("reduction", "Reduction", range (-90.0f, 0.0f, 0.1f, skewForCentre (-90.0f, 0.0f, -24.0f)), -18.0f, "dB"));
    layout.add (floatParam ("threshold", "Threshold", range (-80.0f, 0.0f, 0.0f), -30.0f, "dB"));
    layout.add (floatParam ("sustain", "Sustain", range (20.0f, 2000.0f, 0.0f, 0.4f), 800.0f, "ms"));
    // Live is kept out of automation: it decides the latency the processor reports, zero when on.
    layout.add (boolParam ("live", "Live", false, juce::AudioParameterBoolAttributes().withAutomatable (false)));
    layout.add (floatParam ("punch", "Punch", range (0.0f, 100.0f, 0.0f), 20.0f, "%"));
    layout.add (boolParam ("delta", "Listen Removed", false));
    layout.add (boolParam ("ghost", "Ghost Notes", false));
    layout.add (boolParam ("sidechain", "Sidechain", false));
    layout.add (boolParam ("bypass", "Bypass", false));
    layout.add (floatParam ("gateattack", "Gate Attack", range (0.0f, 50.0f, 0.05f, 0.35f), 0.0f, "ms"));
    layout.add (floatParam ("gatehold", "Gate Hold", range (0.0f, 500.0f, 0.1f, 0.4f), 30.0f, "ms"));
    layout.add (floatParam ("gatetolerance", "Gate Tolerance", range (0.0f, 24.0f, 0.1f), 8.0f, "dB"));
    layout.add (boolParam ("gatelookahead", "Gate Lookahead", true));

    // About 0.20 and 0.32: the low cut's midpoint sits at 180 Hz of 20..5000, the high cut's at
    // 2400 Hz of 80..20000.
    const auto lowSkew = skewForCentre (20.0f, 5000.0f, 180.0f);
    const auto highSkew = skewForCentre (80.0f, 20000.0f, 2400.0f);

    for (int source = 0; source < numSources; ++source)
    {
        const juce::String word (sourceWords[source]);
        // Defaults come from the source's profile, so each source starts with its own detector
        // band.
        layout.add (floatParam (gateLowParamId (source), word + " Detector Low Cut",
                                range (20.0f, 5000.0f, 1.0f, lowSkew), sourceProfiles[source].lowCutHz, "Hz"));
        layout.add (floatParam (gateHighParamId (source), word + " Detector High Cut",
                                range (80.0f, 20000.0f, 1.0f, highSkew), sourceProfiles[source].highCutHz, "Hz"));
    }

    // Skew ≈ 2.41 puts -6 dB at mid travel of -60..+12.
    layout.add (floatParam ("outputgain", "Output Gain", range (-60.0f, 12.0f, 0.1f, skewForCentre (-60.0f, 12.0f, -6.0f)), 0.0f, "dB"));

    return layout;
}
