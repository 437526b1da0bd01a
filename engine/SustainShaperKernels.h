#pragma once

#include "KernelLevel.h"

/** The sustain shaper's expanders run on every processed band of both channels at
    once, one lane each: channel c, band j (1..6) in lane 2 (j - 1) + c, so that the
    two channels of a band sit side by side. Lanes 12 to 15 stay unused. */
struct ExpanderLanes
{
    static constexpr int count = 16;

    static constexpr int of (int channel, int band) noexcept { return 2 * (band - 1) + channel; }
};

/** The expander law of each lane, derived by SustainShaper::configure. */
struct ExpanderLaws
{
    alignas (64) float thresholds[ExpanderLanes::count] = {}; // of the peak
    alignas (64) float exponents[ExpanderLanes::count] = {};  // k - 1
    alignas (64) float floors[ExpanderLanes::count] = {};
    alignas (64) float fadeEnds[ExpanderLanes::count] = {};   // window position where the fade reaches 0
    alignas (64) float fadeLengths[ExpanderLanes::count] = {};
    alignas (64) float fadeDivisors[ExpanderLanes::count] = {}; // max (fade length, 1)
    float rmsCoeff = 0.0f, peakDecayCoeff = 0.0f, riseCoeff = 0.0f, fallCoeff = 0.0f;
    float amount = 1.0f;
};

/** The running state of each lane. The envelope carries from sample to sample as its
    square, which keeps the square root out of the recursion. */
struct ExpanderStates
{
    alignas (64) float envelopePowers[ExpanderLanes::count] = {};
    alignas (64) float envelopes[ExpanderLanes::count] = {};
    alignas (64) float peaks[ExpanderLanes::count] = {};
    alignas (64) float gains[ExpanderLanes::count] = {};
};

constexpr int maxExpanderSamples = 64;

/** For each sample i < numSamples (at most maxExpanderSamples): advances every lane
    with its band signal signals[i][lane] and writes the signal times the lane's
    smoothed gain to outputs[i][lane]. Sample i lies at hit-window position
    firstWindowPosition + i while i < windowSamplesLeft, outside any window after that. */
using ExpanderKernel = void (*) (const ExpanderLaws& laws, ExpanderStates& states, const float (*signals)[ExpanderLanes::count],
                                 float (*outputs)[ExpanderLanes::count], int numSamples, int firstWindowPosition, int windowSamplesLeft);

ExpanderKernel expanderKernelFor (KernelLevel level);
