/*
 * Runs each host block through the plug-in. processBlock silences outputs past the prepared
 * channel count and cuts the main bus, plus any enabled sidechain, into chunks of at most 2048
 * samples for processChunk. A chunk either takes the bypass path, or runs the gate (keyed by the
 * mixed-down sidechain or by the main channels), the spectral path unless live, the gate's delayed
 * gains, sustain split at gate openings, and punch and tail unless delta. Input and output peak
 * arrays filled per chunk feed the meters and scope. Changing source or live mode first resets the
 * model, gate, expander, sustain, spectral and tail state.
 */
#include "QuelfaProcessor.h"
#include "SafeSamples.h"

#include <cmath>

namespace
{
// The gate's gain ring holds 4096 samples and is read up to 1024 behind its
// write position, so longer host blocks run as several chunks of this size.
constexpr int maxChunkSamples = 2048;

// Goes to the frame code as modelControl[1], the smallest factor the smoothed model mask may apply
// to any bin.
constexpr float modelFloorGain = 0.19952623f; // 10^(-0.7), -14 dB

// Used by applyOutputGain to rebuild one output peak after the gain has changed the samples; gives
// 0 when numChannels is 0.
float peakAcross (const juce::AudioBuffer<float>& bus, int numChannels, int sample) noexcept
{
    auto peak = 0.0f;
    for (int c = 0; c < numChannels; ++c)
        peak = std::max (peak, std::abs (bus.getSample (c, sample)));
    return peak;
}

/** peaks[i] = peakAcross (bus, numChannels, i) for every sample, channel by channel. */
void writePeaks (const juce::AudioBuffer<float>& bus, int numChannels, std::vector<float>& peaks) noexcept
{
    const auto numSamples = bus.getNumSamples();
    // Only the first numSamples entries are reset, so peaks must already hold at least that many;
    // processChunk grows the vectors before calling.
    std::fill (peaks.begin(), peaks.begin() + numSamples, 0.0f);

    for (int c = 0; c < numChannels; ++c)
    {
        const auto* samples = bus.getReadPointer (c);

        for (int i = 0; i < numSamples; ++i)
            peaks[(size_t) i] = std::max (peaks[(size_t) i], std::abs (samples[i]));
    }
}
} // namespace

// The ends snap: at or below -59.95 dB the output is silent, and within 0.05 dB of zero it is
// exactly 1, which lets applyOutputGain skip its loop; otherwise 10^(db/20), so -6 dB gives about
// 0.501.
float QuelfaProcessor::outputGainFromDb (float db) noexcept
{
    if (db <= -59.95f)
        return 0.0f;
    if (std::abs (db) < 0.05f)
        return 1.0f;
    return std::pow (10.0f, db / 20.0f);
}

GateSettings QuelfaProcessor::makeGateSettings (const SourceProfile& profile, int source, bool live) const noexcept
{
    // Values within 0.01 of a default snap to it, so a knob left alone configures the exact default.
    auto snapped = [] (float value, float target) { return std::abs (value - target) < 0.01f ? target : value; };

    // An attack above 0.025 counts as manual; at or below it the gate runs a fixed 0.5 ms attack
    // together with the profile's peak decay.
    const auto attack = gateattackParam->load();
    const auto manualAttack = attack > 0.025f;

    GateSettings s;
    s.enabled = true;
    // Ghost mode lowers the threshold by 14 dB; for example, a knob at -30 with a profile offset
    // of +2 and ghost on gives -42 dB.
    s.thresholdDb = thresholdParam->load() + profile.thresholdOffsetDb + (isOn (ghostParam) ? -14.0f : 0.0f);
    s.toleranceDb = snapped (gatetoleranceParam->load(), 8.0f);
    s.rangeDb = reductionParam->load();
    s.attackMs = manualAttack ? attack : 0.5f;
    s.holdMs = snapped (gateholdParam->load(), 30.0f);
    s.releaseMs = sustainParam->load();
    // Lookahead is zero in live mode or when the lookahead switch reads below 0.5, so the gate
    // then adds no delay of its own.
    s.lookaheadMs = (live || gatelookaheadParam->load() < 0.5f) ? 0.0f : profile.lookaheadMs;
    s.peakDecayMs = manualAttack ? 0.0f : profile.peakDecayMs;
    s.transientMarginDb = 6.0f;
    s.lowCutHz = snapped (gateLowParams[source]->load(), profile.lowCutHz);
    s.highCutHz = snapped (gateHighParams[source]->load(), profile.highCutHz);
    s.manualAttack = manualAttack;
    // Cuts count as custom only when a knob sits outside the 0.01 snap window around the profile's
    // edge.
    s.customCuts = s.lowCutHz != profile.lowCutHz || s.highCutHz != profile.highCutHz;
    return s;
}

// Every shaping value moves linearly with amount; at 0.5 the threshold depth is 13.5 dB, the ratio
// 3.75, the floor -16 dB and the band slope 1.35, while amount itself stays 1.
SustainSettings QuelfaProcessor::makeSustainSettings (const SourceProfile& profile, float amount) noexcept
{
    SustainSettings s;
    s.amount = 1.0f;
    s.bandStartHz = profile.bandStartHz;
    s.thresholdDepthDb = 22.0f - 17.0f * amount;
    s.expansionRatio = 1.5f + 4.5f * amount;
    s.floorDb = -4.0f - 24.0f * amount;
    s.gainRiseMs = 1.0f;
    s.gainFallMs = 90.0f;
    s.rmsMs = 5.0f;
    s.postHitHoldMs = 25.0f;
    s.fadeLowMs = 160.0f;
    s.fadeHighMs = profile.sustainHoldMs;
    s.bandSlope = 0.5f + 1.7f * amount;
    return s;
}

//==============================================================================
void QuelfaProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Nothing is sized before a preparation has taken: a host that skipped it hears silence.
    if (! (preparedRate.load (std::memory_order_relaxed) > 0.0))
    {
        // Clears every channel, including inputs that share the buffer.
        buffer.clear();
        return;
    }

    juce::ScopedNoDenormals noDenormals;
    // Runs before any peak is taken or any stage reads the buffer.
    replaceNonFiniteSamples (buffer);

    auto mainBus = getBusBuffer (buffer, true, 0);
    // Only channels the engine was prepared for are processed; the loop below silences every
    // output channel from n upwards.
    const auto n = std::min (mainBus.getNumChannels(), engine.numChannels);
    const auto numSamples = buffer.getNumSamples();

    for (int channel = n; channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    // With no main channel there is nothing to gate; the extra channels were already cleared.
    if (n < 1)
        return;

    // A sidechain counts only when a second input bus exists, is enabled and has at least one
    // channel.
    const auto hasSidechain = getBusCount (true) > 1 && getBus (true, 1)->isEnabled() && getChannelCountOfBus (true, 1) >= 1;
    auto sidechain = hasSidechain ? getBusBuffer (buffer, true, 1) : juce::AudioBuffer<float>();

    // For example, 5000 samples run as chunks of 2048, 2048 and 904.
    for (int start = 0; start < numSamples; start += maxChunkSamples)
    {
        const auto length = std::min (maxChunkSamples, numSamples - start);
        // Refers to the host's memory at offset start without copying, so each stage writes
        // straight into buffer.
        juce::AudioBuffer<float> mainChunk (mainBus.getArrayOfWritePointers(), n, start, length);

        if (hasSidechain)
        {
            juce::AudioBuffer<float> sidechainChunk (sidechain.getArrayOfWritePointers(), sidechain.getNumChannels(), start, length);
            processChunk (mainChunk, &sidechainChunk);
        }
        else
        {
            processChunk (mainChunk, nullptr);
        }
    }
}

void QuelfaProcessor::processChunk (juce::AudioBuffer<float>& mainBus, juce::AudioBuffer<float>* sidechain)
{
    const auto n = mainBus.getNumChannels();
    const auto numSamples = mainBus.getNumSamples();

    if ((int) inputPeaks.size() < numSamples)
    {
        // Only a block longer than the host promised gets here.
        inputPeaks.resize ((size_t) numSamples, 0.0f);
        outputPeaks.resize ((size_t) numSamples, 0.0f);
        sidechainMono.resize ((size_t) numSamples, 0.0f);
    }

    // Input peaks are taken before bypass or any processing, and the scope reads them later
    // through feedScope.
    writePeaks (mainBus, n, inputPeaks);

    const auto bypassed = isOn (bypassParam);

    if (bypassed)
    {
        // In bypass the output peaks equal the input peaks, and applyOutputGain with true only
        // advances the ramp, so unbypassing resumes at the current target.
        processBypassDelay (mainBus, numSamples);
        std::copy_n (inputPeaks.begin(), numSamples, outputPeaks.begin());
        applyOutputGain (mainBus, n, true);
        updateMeters (mainBus, n);
        feedScope (numSamples);
        return;
    }

    // Recorded before limitSamplesForProcessing can alter the samples.
    recordBypassInput (mainBus, numSamples);
    limitSamplesForProcessing (mainBus);

    if (sidechain != nullptr)
        limitSamplesForProcessing (*sidechain);

    const auto live = isOn (liveParam);
    const auto source = clampSource (currentSource.load (std::memory_order_relaxed));

    // Any switch of source or live mode clears the state of the model, gate, expander, sustain,
    // spectral engine and tail shaper, so nothing from the old setup leaks into the new one.
    if (source != lastSource || live != lastLive)
    {
        models[source].resetState();
        gate.reset();
        bandExpander.resetState();
        sustainShaper.reset();
        engine.reset();
        tailShaper.reset();
        lastSource = source;
        lastLive = live;
    }

    const auto& profile = sourceProfiles[source];
    const auto amount = juce::jlimit (0.0f, 1.0f, debleedParam->load() * 0.01f);
    const bool modelLoaded = models[source].loaded;
    // The model runs only outside live mode and only when it is loaded.
    const float modelControl[2] = { (! live && modelLoaded) ? 1.0f : 0.0f, modelFloorGain };
    // Live mode reports no latency, because it skips the spectral path.
    const auto latencyNow = live ? 0 : spectralLatency;
    const auto delta = isOn (deltaParam);

    BandExpanderSettings expanderSettings;
    // While the model is active the band expander gets amount 0, so the two never reduce the same
    // frame together.
    expanderSettings.amount = modelControl[0] > 0.0f ? 0.0f : amount;
    expanderSettings.bandStartHz = profile.bandStartHz;
    bandExpander.configure (expanderSettings);

    gate.configure (makeGateSettings (profile, source, live));

    if (sidechain != nullptr)
    {
        const auto numSidechainChannels = sidechain->getNumChannels();
        // The sidechain is averaged over its channels into one mono key.
        const auto scale = 1.0f / (float) numSidechainChannels;
        auto level = sidechainLevel.load (std::memory_order_relaxed);

        for (int i = 0; i < numSamples; ++i)
        {
            auto sum = 0.0f;
            for (int c = 0; c < numSidechainChannels; ++c)
                sum += sidechain->getSample (c, i);

            const auto mono = sum * scale;
            sidechainMono[(size_t) i] = mono;
            // A peak follower: it jumps up to a louder sample at once and otherwise decays by
            // sidechainDecay per sample, carried across chunks through sidechainLevel.
            level = std::max (std::abs (mono), level * sidechainDecay);
        }

        sidechainLevel.store (level, std::memory_order_relaxed);
    }

    // Keying also needs a key above 1e-4 (-80 dB); a silent sidechain falls back to detecting on
    // the main channels.
    const auto keyed = isOn (sidechainParam) && sidechain != nullptr && sidechainLevel.load (std::memory_order_relaxed) > 1.0e-4f;
    // The gate's sample count at the start of the chunk, taken before applyGateGain advances it,
    // so runSustain reads the openings for exactly these samples.
    const auto blockStart = gate.sampleCounter;

    if (keyed)
        gate.processKeyed (sidechainMono.data(), n, numSamples);
    else
        gate.processChannels (mainBus.getArrayOfReadPointers(), n, numSamples);

    gateKeyedBySidechain.exchange (keyed);
    // The envelope of channel 0 alone feeds the scope's input side.
    detectorLevel.exchange (gate.channels[0].envelope);

    // The host is told of a latency change through triggerAsyncUpdate instead of from this thread.
    if (reportedLatency.load() != latencyNow)
    {
        reportedLatency.exchange (latencyNow);
        triggerAsyncUpdate();
    }

    if (! live)
    {
        const FrameContext context { *this, profile, modelLoaded, modelControl, models[source], amount };
        runSpectralPath (mainBus, n, context, delta);
    }
    else if (delta)
    {
        // The dry copy is kept so the live delta can subtract it after gating and sustain.
        if (dryBuffer.getNumSamples() < numSamples)
            dryBuffer.setSize (2, numSamples, false, false, true);

        for (int c = 0; c < n; ++c)
            dryBuffer.copyFrom (c, 0, mainBus, c, 0, numSamples);
    }

    // Gains are applied after the spectral path, so latencyNow aligns them with audio that is
    // delayed by the spectral latency outside live mode.
    applyGateGain (mainBus, n, latencyNow);

    sustainShaper.configure (makeSustainSettings (profile, amount));
    runSustain (mainBus, n, blockStart);

    auto* const* channels = mainBus.getArrayOfWritePointers();

    // Subtracting the dry signal leaves only the change that gating and sustain made.
    if (live && delta)
    {
        for (int c = 0; c < n; ++c)
            juce::FloatVectorOperations::subtract (channels[c], dryBuffer.getReadPointer (c), channels[c], numSamples);
    }

    // In delta mode punch and tail are skipped, so the difference signal holds only the de-bleed
    // and gating work.
    if (! delta)
    {
        punchShaper.process (channels, n, numSamples, juce::jlimit (0.0f, 1.0f, punchParam->load() * 0.01f));
        tailShaper.process (channels, n, numSamples, juce::jlimit (0.0f, 1.0f, profile.tailAmount));
    }

    // These peaks are taken before the output gain; applyOutputGain rewrites them whenever it
    // scales the samples.
    writePeaks (mainBus, n, outputPeaks);

    applyOutputGain (mainBus, n, false);
    updateMeters (mainBus, n);
    feedScope (numSamples);
}

// Either returns the processed output in place, or in delta mode the delayed dry input minus that
// output.
void QuelfaProcessor::runSpectralPath (juce::AudioBuffer<float>& mainBus, int numChannels, const FrameContext& context, bool delta)
{
    auto* const* channels = mainBus.getArrayOfWritePointers();
    const auto numSamples = mainBus.getNumSamples();

    // Whole runs up to the next frame (never across the end of the rings), channel
    // by channel: each sample still leaves the input of 1024 samples earlier, or
    // that minus the output, and frames fall at the same samples.
    for (int done = 0; done < numSamples;)
    {
        const auto position = engine.writePosition;
        // For example, with 100 samples left, 40 to the next hop and 300 to the ring's end, 40 are
        // run.
        const auto length = std::min ({ numSamples - done,
                                        SpectralEngine::hopSize - engine.hopCounter,
                                        SpectralEngine::frameSize - position });

        for (int c = 0; c < numChannels; ++c)
        {
            auto* samples = channels[c] + done;
            auto* input = engine.inputRings[c] + position;
            auto* output = engine.outputRings[c] + position;

            if (delta)
            {
                // The swap stores the new input and brings out the ring's older input, which is
                // exactly as late as the output; subtracting gives what the frames removed.
                std::swap_ranges (samples, samples + length, input);
                juce::FloatVectorOperations::subtract (samples, output, length);
            }
            else
            {
                std::copy (samples, samples + length, input);
                std::copy (output, output + length, samples);
            }

            // Each output slot is cleared once it has been read, so a later pass through the ring
            // cannot read it again.
            std::fill (output, output + length, 0.0f);
        }

        // The ring size is a power of two, so the mask wraps the position to zero at the end.
        engine.writePosition = (position + length) & SpectralEngine::ringMask;
        engine.hopCounter += length;
        done += length;

        // A frame is analysed each time a full hop has been gathered, whatever the block
        // boundaries are.
        if (engine.hopCounter == SpectralEngine::hopSize)
        {
            engine.hopCounter = 0;
            engine.processFrame (context);
        }
    }
}

// Multiplies the chunk by the gate's gain ring, read behind its write point by the latency so that
// gains line up with delayed audio.
void QuelfaProcessor::applyGateGain (juce::AudioBuffer<float>& mainBus, int numChannels, int latencyNow)
{
    const auto numSamples = mainBus.getNumSamples();
    // The gate's sample number for the chunk's first sample; for example, counter 0, lookahead 0
    // and latency 1024 give -1024, so a 512-sample chunk is left unchanged.
    const auto offset = gate.sampleCounter + gate.lookaheadSamples - latencyNow;

    // Right after a gate reset the ring has no gain yet for the delayed audio; it passes unchanged.
    const auto first = (int) std::clamp<std::int64_t> (-offset, 0, numSamples);

    // The ring's gains in the two runs either side of its wrap.
    const auto position = (int) ((offset + first) & DetectorGate::ringMask);
    // The gains can wrap around the ring's end: from position 4000, 200 samples take 96 from the
    // end of the ring and 104 from its start.
    const auto firstRun = std::min (numSamples - first, DetectorGate::ringSize - position);

    for (int c = 0; c < numChannels; ++c)
    {
        auto* samples = mainBus.getWritePointer (c) + first;
        const auto* ring = gate.gainRings[c];
        juce::FloatVectorOperations::multiply (samples, ring + position, firstRun);
        juce::FloatVectorOperations::multiply (samples + firstRun, ring, numSamples - first - firstRun);
    }

    // The counter advances here once per chunk, after the gains have been read.
    gate.sampleCounter += numSamples;
}

void QuelfaProcessor::runSustain (juce::AudioBuffer<float>& mainBus, int numChannels, std::int64_t blockStart)
{
    // The hit window starts at the very sample at which the gate opened, so the
    // result does not depend on where the host's blocks begin.
    auto* const* channels = mainBus.getArrayOfWritePointers();
    const auto numSamples = mainBus.getNumSamples();
    int start = 0;

    auto processRange = [&] (int from, int to)
    {
        if (to <= from)
            return;
        // At most two channels reach the shaper; a mono chunk passes null for the second.
        float* range[2] = { channels[0] + from, numChannels > 1 ? channels[1] + from : nullptr };
        sustainShaper.process (range, numChannels, to - from);
    };

    for (int i = 0; i < numSamples; ++i)
    {
        // Each gate opening closes the range before it and restarts the hit window at that exact
        // sample.
        if (gate.openings[(blockStart + i) & DetectorGate::ringMask] != 0)
        {
            processRange (start, i);
            sustainShaper.startHitWindow();
            start = i;
        }
    }

    // The rest of the chunk after the last opening, or the whole chunk when the gate did not open.
    processRange (start, numSamples);
}

// Smooths the output gain toward the knob's value and applies it per sample across all channels.
void QuelfaProcessor::applyOutputGain (juce::AudioBuffer<float>& mainBus, int numChannels, bool bypassed)
{
    const auto numSamples = mainBus.getNumSamples();
    outputGainRamp.setTargetValue (outputGainFromDb (outputgainParam->load()));

    if (bypassed)
    {
        // The ramp only advances here, so the bypassed audio is left at unity gain.
        outputGainRamp.skip (numSamples);
        return;
    }

    // At unity with no ramp running the samples are already right, and so are outputPeaks.
    if (! outputGainRamp.isSmoothing() && outputGainRamp.getCurrentValue() == 1.0f)
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto gain = outputGainRamp.getNextValue();
        for (int c = 0; c < numChannels; ++c)
            mainBus.getWritePointer (c)[i] *= gain;
        // The peaks are rebuilt after scaling so that meters and scope show the level after the
        // gain.
        outputPeaks[(size_t) i] = peakAcross (mainBus, numChannels, i);
    }
}
