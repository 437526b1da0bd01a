#pragma once

#include "KernelLevel.h"

/** The sustain shaper's expanders run on every processed band of both channels at
    once, one lane each: channel c, band j (1..6) in lane 2 (j - 1) + c, so that the
    two channels of a band sit side by side. A chunk holds one row of lanes per
    sample, rows packed without gaps so that no vector works on empty lanes; the
    arrays end in padding, as vectors read and write past the last row. */
struct ExpanderLanes
{
    static constexpr int count = 12;
    static constexpr int padding = 16;
    static constexpr int maxSamples = 64;
    static constexpr int chunkFloats = maxSamples * count + padding;

    static constexpr int of (int channel, int band) noexcept { return 2 * (band - 1) + channel; }
};

/** The expander law of each lane, derived by SustainShaper::configure. */
struct ExpanderLaws
{
    alignas (64) float thresholds[ExpanderLanes::count + ExpanderLanes::padding] = {}; // of the peak
    alignas (64) float exponents[ExpanderLanes::count + ExpanderLanes::padding] = {};  // k - 1
    alignas (64) float floors[ExpanderLanes::count + ExpanderLanes::padding] = {};
    alignas (64) float fadeEnds[ExpanderLanes::count + ExpanderLanes::padding] = {};   // window position where the fade reaches 0
    alignas (64) float fadeLengths[ExpanderLanes::count + ExpanderLanes::padding] = {};
    alignas (64) float fadeDivisors[ExpanderLanes::count + ExpanderLanes::padding] = {}; // max (fade length, 1)
    float rmsCoeff = 0.0f, peakDecayCoeff = 0.0f, riseCoeff = 0.0f, fallCoeff = 0.0f;
    float amount = 1.0f;
};

/** The running state of each lane. The envelope carries from sample to sample as its
    square, which keeps the square root out of the recursion. */
struct ExpanderStates
{
    alignas (64) float envelopePowers[ExpanderLanes::count + ExpanderLanes::padding] = {};
    alignas (64) float envelopes[ExpanderLanes::count + ExpanderLanes::padding] = {};
    alignas (64) float peaks[ExpanderLanes::count + ExpanderLanes::padding] = {};
    alignas (64) float gains[ExpanderLanes::count + ExpanderLanes::padding] = {};
};

/** For each sample i < numSamples (at most ExpanderLanes::maxSamples): advances every
    lane with its band signal, signals[i x count + lane], and writes the signal times
    the lane's smoothed gain to outputs[i x count + lane]. Sample i lies at hit-window
    position firstWindowPosition + i while i < windowSamplesLeft, outside any window
    after that. Both arrays hold ExpanderLanes::chunkFloats. */
using ExpanderKernel = void (*) (const ExpanderLaws& laws, ExpanderStates& states, const float* signals, float* outputs,
                                 int numSamples, int firstWindowPosition, int windowSamplesLeft);

ExpanderKernel expanderKernelFor (KernelLevel level);
