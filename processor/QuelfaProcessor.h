#pragma once

#include "BandExpander.h"
#include "BleedModel.h"
#include "DetectorGate.h"
#include "FrameContext.h"
#include "PunchShaper.h"
#include "ScopeRing.h"
#include "SourceProfile.h"
#include "SpectralEngine.h"
#include "SustainShaper.h"
#include "TailShaper.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

/** The plug-in's audio processor: owns the parameters, the de-bleed engine and
    everything an editor shows, so editors can come and go.

    Threads: the host's audio thread runs processBlock without locks; the
    message thread runs the editor, presets, slots and the latency update; the
    host's state calls may come from another thread. */
class QuelfaProcessor : public juce::AudioProcessor,
                        private juce::AsyncUpdater
{
public:
    static constexpr int spectralLatency = SpectralEngine::frameSize;
    static constexpr int bypassRingSize = 8192;

    QuelfaProcessor();
    ~QuelfaProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    static const char* gateLowParamId (int source);
    static const char* gateHighParamId (int source);

    /** The gate lookahead in force, in ms, for the editor's read-out. */
    float getGateLookaheadMs() const;

    /** Composes the gain mask of one channel's frame (audio thread). */
    static void computeFrameMask (const FrameContext& context, int channel, const float* magnitudes, float* maskOut);
    static float bandRms (const float* magnitudes, int numBins, float binWidth, float lowHz, float highHz);

    /** Delays up to two channels of bus in place by the latency the host was last told (audio thread). */
    void processBypassDelay (juce::AudioBuffer<float>& bus, int numSamples);

    /** Writes up to two channels of bus into the bypass delay line, as processBypassDelay
        does, leaving bus alone: active blocks keep the line current (audio thread). */
    void recordBypassInput (const juce::AudioBuffer<float>& bus, int numSamples);

    //==============================================================================
    // Presets and A/B slots (message thread). A slot is a "SLOT" tree holding
    // each parameter's normalised value under its ID.
    juce::ValueTree createSlotState() const;
    void applySlotState (const juce::ValueTree& slot);
    juce::File getPresetFolder() const;
    bool savePreset (const juce::String& name);
    bool loadPreset (const juce::String& name);
    juce::StringArray getPresetNames() const;
    void resetToDefaults();
    void copySlot();
    void selectSlot (int index);

    juce::String getPresetName() const;
    void setPresetName (const juce::String& name);
    juce::ValueTree getStoredSlot() const;
    void setStoredSlot (const juce::ValueTree& slot);

    //==============================================================================
    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState parameters;

    SpectralEngine engine;
    BleedModel models[numSources];
    DetectorGate gate;
    SustainShaper sustainShaper;
    PunchShaper punchShaper;
    TailShaper tailShaper;
    BandExpander bandExpander;

    std::vector<float> sidechainMono, modelMask, inputPeaks, outputPeaks;

    // Frame-mask composition and onset detector (audio thread)
    std::vector<float> smoothedMasks[2];
    float maskRelease = 0.875f;
    float onsetFastLow[2] = {}, onsetSlowLow[2] = {}, onsetFastHigh[2] = {}, onsetSlowHigh[2] = {};

    std::atomic<float> detectorLevel { 0.0f };
    std::atomic<bool> gateKeyedBySidechain { false };

    int protectCount[2] = {}, holdoffCount[2] = {};
    float onsetFastRelease = 0.3f;
    float onsetSlowCoeff = 0.98f;
    int protectFrames = 4;
    int holdoffFrames = 8;
    float onsetThresholdDb = 5.0f;

    int lastSource = -1;
    std::atomic<int> currentSource { 1 };
    std::atomic<float> guiScale { 1.0f };
    std::atomic<float> sidechainLevel { 0.0f }; // decaying peak of the sidechain; the editor's status line reads it
    float sidechainDecay = 0.999f;
    std::atomic<float> outputLevels[2] { { 0.0f }, { 0.0f } };
    ScopeRing scopeRing;
    float columnInputPeak = 0.0f, columnOutputPeak = 0.0f;
    int columnSamples = 0;
    float scopeDelay[4] = {};
    int scopeDelayIndex = 0;

    std::atomic<float>* debleedParam = nullptr;
    std::atomic<float>* thresholdParam = nullptr;
    std::atomic<float>* sustainParam = nullptr;
    std::atomic<float>* punchParam = nullptr;
    std::atomic<float>* reductionParam = nullptr;
    std::atomic<float>* liveParam = nullptr;
    std::atomic<float>* deltaParam = nullptr;
    std::atomic<float>* ghostParam = nullptr;
    std::atomic<float>* sidechainParam = nullptr;
    std::atomic<float>* bypassParam = nullptr;

    // The rate of the last preparation that took; 0 until one has. JUCE's own figure
    // follows every host call, one that was refused included.
    std::atomic<double> preparedRate { 0.0 };

    std::atomic<int> reportedLatency { spectralLatency };
    std::atomic<int> hostLatency { spectralLatency }; // what the host was last told; JUCE's own figure is a plain int
    bool lastLive = false;

    float bypassRings[2][bypassRingSize] = {};
    int bypassWritePosition = 0;

    juce::AudioBuffer<float> dryBuffer;

    // Message-thread data (editor, presets, A/B slots), which some hosts restore
    // from a thread of their own: the slot is atomic, and storedSlot and
    // currentPresetName are read and written through the accessors below.
    std::atomic<int> activeSlot { 0 };
    juce::ValueTree storedSlot;
    juce::String currentPresetName { "Default" };
    std::atomic<bool> gateExpanded { false };

    std::atomic<float>* gateattackParam = nullptr;
    std::atomic<float>* gateholdParam = nullptr;
    std::atomic<float>* gatetoleranceParam = nullptr;
    std::atomic<float>* gatelookaheadParam = nullptr;
    std::atomic<float>* gateLowParams[numSources] = {};
    std::atomic<float>* gateHighParams[numSources] = {};
    std::atomic<float>* outputgainParam = nullptr;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputGainRamp;

private:
    juce::CriticalSection slotAndPresetLock; // never taken on the audio thread

    void handleAsyncUpdate() override;
    void sizeBlockBuffers (int maximumExpectedSamplesPerBlock);
    void tellHostLatency (int samples);
    void loadModels();

    void processChunk (juce::AudioBuffer<float>& mainBus, juce::AudioBuffer<float>* sidechain);
    void runSpectralPath (juce::AudioBuffer<float>& mainBus, int numChannels, const FrameContext& context, bool delta);
    void applyGateGain (juce::AudioBuffer<float>& mainBus, int numChannels, int latencyNow);
    void runSustain (juce::AudioBuffer<float>& mainBus, int numChannels, std::int64_t blockStart);
    void applyOutputGain (juce::AudioBuffer<float>& mainBus, int numChannels, bool bypassed);
    void updateMeters (const juce::AudioBuffer<float>& mainBus, int numChannels);
    void feedScope (int numSamples);
    bool isOn (const std::atomic<float>* param) const noexcept;
    GateSettings makeGateSettings (const SourceProfile& profile, int source, bool live) const noexcept;
    static SustainSettings makeSustainSettings (const SourceProfile& profile, float amount) noexcept;
    static float outputGainFromDb (float db) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuelfaProcessor)
};
