/*
 * Sets up the processor's buses, parameters and non-audio plumbing. The constructor builds the
 * parameter tree on the undo manager and caches each parameter's atomic value for lock-free reads.
 * It then reports the full spectral latency and loads the models. prepareToPlay resizes block
 * buffers, then, given a usable rate, resets engine, shapers and meters and derives per-hop
 * coefficients. reportedLatency holds the latency wanted and hostLatency the latency told;
 * handleAsyncUpdate reconciles them on the message thread, and the bypassed path delays audio by
 * hostLatency.
 */
#include "QuelfaProcessor.h"

#include "HostQuirks.h"
#include "ModelLoading.h"
#include "QuelfaEditor.h"
#include "SafeSamples.h"

#include <cmath>

QuelfaProcessor::QuelfaProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Sidechain", juce::AudioChannelSet::mono(), false)),
      parameters (*this, &undoManager, "PARAMS", createParameterLayout())
{
    // getRawParameterValue returns the tree's own atomic for an ID, or nullptr for an unknown one;
    // fetching them once spares the audio thread any lookup by string.
    auto raw = [this] (const char* id) { return parameters.getRawParameterValue (id); };

    debleedParam = raw ("debleed");
    thresholdParam = raw ("threshold");
    sustainParam = raw ("sustain");
    punchParam = raw ("punch");
    reductionParam = raw ("reduction");
    liveParam = raw ("live");
    deltaParam = raw ("delta");
    ghostParam = raw ("ghost");
    sidechainParam = raw ("sidechain");
    bypassParam = raw ("bypass");
    outputgainParam = raw ("outputgain");
    gateattackParam = raw ("gateattack");
    gateholdParam = raw ("gatehold");
    gatetoleranceParam = raw ("gatetolerance");
    gatelookaheadParam = raw ("gatelookahead");

    for (int source = 0; source < numSources; ++source)
    {
        gateLowParams[source] = raw (gateLowParamId (source));
        gateHighParams[source] = raw (gateHighParamId (source));
    }

    // Hosts read the latency before the first preparation.
    tellHostLatency (spectralLatency);

    // Models load at construction, before any preparation.
    loadModels();
}

QuelfaProcessor::~QuelfaProcessor() = default;

//==============================================================================
const juce::String QuelfaProcessor::getName() const { return "Quelfa"; }
void QuelfaProcessor::releaseResources() {}
double QuelfaProcessor::getTailLengthSeconds() const { return 0.0; }
bool QuelfaProcessor::acceptsMidi() const { return false; }
bool QuelfaProcessor::producesMidi() const { return false; }
bool QuelfaProcessor::hasEditor() const { return true; }
int QuelfaProcessor::getNumPrograms() { return 1; }
int QuelfaProcessor::getCurrentProgram() { return 0; }
void QuelfaProcessor::setCurrentProgram (int) {}
// Hosts and validators list the one program by this name; an empty one counts as missing.
const juce::String QuelfaProcessor::getProgramName (int) { return "Default"; }
void QuelfaProcessor::changeProgramName (int, const juce::String&) {}

juce::AudioProcessorParameter* QuelfaProcessor::getBypassParameter() const
{
    return parameters.getParameter ("bypass");
}

juce::AudioProcessorEditor* QuelfaProcessor::createEditor()
{
    return new QuelfaEditor (*this);
}

// Main input and output must match and be mono or stereo, mono being refused where HostQuirks says
// so; the optional second input may be disabled, mono or stereo. Stereo main with a stereo
// sidechain passes; a 5.1 main bus does not.
bool QuelfaProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mainIn = layouts.getMainInputChannelSet();
    const auto mainOut = layouts.getMainOutputChannelSet();

    if (mainIn != mainOut)
        return false;

    if (mainIn != juce::AudioChannelSet::mono() && mainIn != juce::AudioChannelSet::stereo())
        return false;

    if (mainIn == juce::AudioChannelSet::mono() && HostQuirks::refusesMonoMainBus())
        return false;

    if (layouts.inputBuses.size() > 1)
    {
        const auto sidechain = layouts.getChannelSet (true, 1);

        if (! sidechain.isDisabled() && sidechain != juce::AudioChannelSet::mono() && sidechain != juce::AudioChannelSet::stereo())
            return false;
    }

    return true;
}

float QuelfaProcessor::getGateLookaheadMs() const
{
    // Live mode and the lookahead switch each force zero.
    if (liveParam != nullptr && liveParam->load() > 0.5f)
        return 0.0f;

    if (gatelookaheadParam->load() < 0.5f)
        return 0.0f;

    const auto prepared = preparedRate.load();
    const auto rate = prepared > 0.0 ? prepared : 48000.0;
    // The cap is 1024 samples expressed in ms: 21.3 ms at 48 kHz, 10.7 ms at 96 kHz; 48 kHz is
    // assumed until a preparation has taken.
    const auto maxMs = static_cast<float> (1024000.0 / rate);
    return std::min (maxMs, sourceProfiles[clampSource (currentSource.load())].lookaheadMs);
}

juce::String QuelfaProcessor::getPresetName() const
{
    const juce::ScopedLock lock (slotAndPresetLock);
    return currentPresetName;
}

void QuelfaProcessor::setPresetName (const juce::String& name)
{
    const juce::ScopedLock lock (slotAndPresetLock);
    currentPresetName = name;
}

juce::ValueTree QuelfaProcessor::getStoredSlot() const
{
    const juce::ScopedLock lock (slotAndPresetLock);
    // A deep copy, so the caller cannot change the stored tree through a shared ValueTree
    // reference.
    return storedSlot.createCopy();
}

void QuelfaProcessor::setStoredSlot (const juce::ValueTree& slot)
{
    const auto copy = slot.createCopy();
    const juce::ScopedLock lock (slotAndPresetLock);
    storedSlot = copy;
}

void QuelfaProcessor::loadModels()
{
    loadBleedModels (models, embeddedModelResource, modelSearchFolders());
}

//==============================================================================
void QuelfaProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // Sized even when the rate is refused: the host goes on to send the blocks it announced.
    sizeBlockBuffers (maximumExpectedSamplesPerBlock);

    // Every coefficient divides by the rate; a host that prepares with none keeps the last preparation.
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return;

    // A 20 ms linear ramp, started at the current gain so the first block does not glide from a
    // stale value.
    outputGainRamp.reset (sampleRate, 0.02);
    outputGainRamp.setCurrentAndTargetValue (outputGainFromDb (outputgainParam->load()));

    const auto inputChannels = getBusCount (true) > 0 ? getChannelCountOfBus (true, 0) : 0;
    // Engine channels are 1 or 2: no input bus gives 1, a six-channel input gives 2.
    engine.numChannels = inputChannels < 1 ? 1 : std::min (inputChannels, 2);
    engine.prepareWindowAndNorm();
    engine.reset();

    for (auto& model : models)
        model.resetState();

    lastSource = -1;

    gate.prepare (sampleRate);
    sustainShaper.prepare (sampleRate, std::min (inputChannels, 2));
    punchShaper.prepare (sampleRate);
    tailShaper.prepare (sampleRate);
    bandExpander.prepare (sampleRate);

    // Masks start at 1, passing every bin at unity until frames shape them.
    modelMask.assign (SpectralEngine::numBins, 1.0f);
    for (auto& mask : smoothedMasks)
        mask.assign (SpectralEngine::numBins, 1.0f);

    // 256 samples per hop in ms: 5.33 at 48 kHz, giving maskRelease ≈ 0.587 (10 ms),
    // onsetFastRelease ≈ 0.069 (2 ms), onsetSlowCoeff ≈ 0.915 (60 ms), protectFrames 2 and
    // holdoffFrames 8.
    const auto hopMs = 256000.0 / sampleRate;
    maskRelease = (float) std::exp (-hopMs / 10.0);
    onsetFastRelease = (float) std::exp (-0.5 * hopMs);
    onsetSlowCoeff = (float) std::exp (-hopMs / 60.0);
    // Truncated, then kept at one frame at least; at 192 kHz the hop is 1.33 ms and protection
    // lasts 9 frames.
    protectFrames = std::max (1, (int) (12.0 / hopMs));
    holdoffFrames = std::max (1, (int) (45.0 / hopMs));
    onsetThresholdDb = 5.0f;

    for (int c = 0; c < 2; ++c)
    {
        onsetFastLow[c] = onsetSlowLow[c] = onsetFastHigh[c] = onsetSlowHigh[c] = 0.0f;
        protectCount[c] = holdoffCount[c] = 0;
    }

    detectorLevel.exchange (0.0f);
    sidechainLevel.store (0.0f);
    // Per-sample decay with a one-second time constant: about 0.99998 at 48 kHz.
    sidechainDecay = (float) std::exp (-1.0 / sampleRate);

    scopeRing.clear();
    columnInputPeak = columnOutputPeak = 0.0f;
    columnSamples = 0;
    std::fill (std::begin (scopeDelay), std::end (scopeDelay), 0.0f);
    scopeDelayIndex = 0;

    for (auto& level : outputLevels)
        level.exchange (0.0f);

    // Bypass history is cleared so a bypass right after preparation plays silence rather than
    // older audio.
    for (auto& ring : bypassRings)
        std::fill (std::begin (ring), std::end (ring), 0.0f);
    bypassWritePosition = 0;

    const auto live = isOn (liveParam);
    lastLive = live;

    // Live runs with no latency, otherwise one spectral frame; setting both figures here leaves
    // handleAsyncUpdate nothing to do until the latency changes.
    const auto latency = live ? 0 : spectralLatency;
    reportedLatency.exchange (latency);
    tellHostLatency (latency);

    // Stored last, and only after a usable rate, so preparedRate names the last preparation that
    // took.
    preparedRate.store (sampleRate);
}

void QuelfaProcessor::sizeBlockBuffers (int maximumExpectedSamplesPerBlock)
{
    // A zero or negative size still gets one-sample buffers; the dry buffer keeps at least 1024
    // samples on two channels.
    const auto maxBlock = std::max (1, maximumExpectedSamplesPerBlock);
    sidechainMono.assign ((size_t) maxBlock, 0.0f);
    inputPeaks.assign ((size_t) maxBlock, 0.0f);
    outputPeaks.assign ((size_t) maxBlock, 0.0f);

    dryBuffer.setSize (2, std::max (maxBlock, 1024), false, false, true);
    dryBuffer.clear();
}

// Runs on the message thread and talks to the host only when the wanted latency differs from what
// JUCE last reported, so repeated triggers cost little.
void QuelfaProcessor::handleAsyncUpdate()
{
    const auto latency = reportedLatency.load();

    if (latency == getLatencySamples())
        return;

    tellHostLatency (latency);
    updateHostDisplay (ChangeDetails().withLatencyChanged (true)
                                      .withParameterInfoChanged (true)
                                      .withProgramChanged (true)
                                      .withNonParameterStateChanged (false));
}

void QuelfaProcessor::tellHostLatency (int samples)
{
    setLatencySamples (samples);
    hostLatency.store (samples);
}

bool QuelfaProcessor::isOn (const std::atomic<float>* param) const noexcept
{
    // Switch values are 0 or 1, so 0.5 splits them; a missing parameter counts as off.
    return param != nullptr && param->load (std::memory_order_relaxed) > 0.5f;
}

//==============================================================================
void QuelfaProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    // Done before the samples enter the delay line.
    replaceNonFiniteSamples (buffer);

    auto mainBus = getBusBuffer (buffer, true, 0);
    processBypassDelay (mainBus, buffer.getNumSamples());

    const auto mainChannels = getBusCount (true) > 0 ? getChannelCountOfBus (true, 0) : 0;

    // Channels past the main bus, such as the mono sidechain's third channel in a stereo layout,
    // are cleared.
    for (int channel = mainChannels; channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}

void QuelfaProcessor::processBypassDelay (juce::AudioBuffer<float>& bus, int numSamples)
{
    // Capped at 8191 so the read position never reaches the write position in the 8192-sample
    // ring.
    const auto latency = std::min (hostLatency.load (std::memory_order_relaxed), bypassRingSize - 1);

    // The line runs at every latency, so it holds the input of the last 8192
    // samples whenever the host is told of a longer one.
    if (latency <= 0)
    {
        recordBypassInput (bus, numSamples);
        return;
    }

    // The ring size is a power of two, so masking wraps indices, negative ones included.
    constexpr int mask = bypassRingSize - 1;
    const auto numChannels = std::min (bus.getNumChannels(), 2);

    for (int c = 0; c < numChannels; ++c)
    {
        auto* samples = bus.getWritePointer (c);
        auto* ring = bypassRings[c];

        for (int i = 0; i < numSamples; ++i)
        {
            // Written before read; with latency at least 1 the two slots differ. At position 100
            // and latency 1024, sample i goes to 100 + i and comes from 7268 + i, written 1024
            // samples earlier.
            ring[(bypassWritePosition + i) & mask] = samples[i];
            samples[i] = ring[(bypassWritePosition - latency + i) & mask];
        }
    }

    // Advanced once after all channels, which share the same start.
    bypassWritePosition = (bypassWritePosition + numSamples) & mask;
}

void QuelfaProcessor::recordBypassInput (const juce::AudioBuffer<float>& bus, int numSamples)
{
    const auto numChannels = std::min (bus.getNumChannels(), 2);

    // In runs up to the end of the ring; a block longer than the ring overwrites itself.
    for (int done = 0; done < numSamples;)
    {
        // Each run stops at the ring's end: at position 8000 a 512-sample block writes 192
        // samples, wraps to 0, then writes 320.
        const auto length = std::min (numSamples - done, bypassRingSize - bypassWritePosition);

        for (int c = 0; c < numChannels; ++c)
        {
            const auto* samples = bus.getReadPointer (c) + done;
            std::copy (samples, samples + length, bypassRings[c] + bypassWritePosition);
        }

        bypassWritePosition = (bypassWritePosition + length) & (bypassRingSize - 1);
        done += length;
    }
}
