#pragma once

#include <algorithm>

/** Per-drum tuning constants; one row per Source index (0 kick, 1 snare top,
    2 snare bottom, 3 toms). */
struct SourceProfile
{
    float lowCutHz;          // detector low cut, also the onset detector's source band
    float highCutHz;         // detector high cut, also the onset detector's source band
    float bandStartHz;       // lowest band of the band expander and the sustain shaper
    float thresholdOffsetDb; // added to the threshold parameter
    float modelLowLimitHz;   // network-mask bins below this pass at unity
    float sustainHoldMs;     // the sustain shaper's fade window at its top band
    float lookaheadMs;       // gate lookahead while it is switched on
    float peakDecayMs;       // transient detector decay while the attack is automatic
    float tailAmount;        // strength of the tail stage
};

constexpr int numSources = 4;

inline constexpr SourceProfile sourceProfiles[numSources] = {
    { 35.0f, 160.0f, 220.0f, 2.0f, 300.0f, 15.0f, 16.0f, 0.0f, 0.0f },     // kick
    { 140.0f, 1200.0f, 900.0f, 0.0f, 450.0f, 160.0f, 6.0f, 0.2f, 1.0f },   // snare top
    { 150.0f, 1600.0f, 900.0f, -2.0f, 400.0f, 120.0f, 6.0f, 0.2f, 0.0f },  // snare bottom
    { 70.0f, 900.0f, 550.0f, 4.0f, 150.0f, 40.0f, 10.0f, 0.5f, 0.0f },     // toms
};

constexpr int clampSource (int source) noexcept { return std::clamp (source, 0, numSources - 1); }
