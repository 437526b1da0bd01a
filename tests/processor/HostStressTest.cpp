// The built module under a host's worst habits: every common rate, block sizes
// from 1 to beyond the prepared maximum, re-preparation, bus changes, bypass
// and live toggled mid-stream, dense automation and hostile input.
#include "HostedPlugin.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// The kinds of input fill can write; failure messages print them cast to int, so silence shows as
// 0, fullScaleNoise as 1, dc as 2 and nonFinite as 3.
enum class Input
{
    silence,
    fullScaleNoise,
    dc,
    nonFinite
};

/** Fills the first numSamples of every channel; nonFinite mixes NaN and both infinities into noise. */
void fill (juce::AudioBuffer<float>& buffer, int numSamples, Input kind, juce::Random& random)
{
    constexpr auto inf = std::numeric_limits<float>::infinity();
    // NaN, both infinities, and 3.0e38, which is finite but so close to the largest float that any
    // gain above about 1.13 turns it into infinity.
    const float specials[] = { std::numeric_limits<float>::quiet_NaN(), inf, -inf, 3.0e38f };

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < numSamples; ++i)
        {
            // Noise is drawn for every sample whatever the kind, so the random sequence advances
            // by the same count per block regardless of which inputs came before.
            const auto noise = random.nextFloat() * 2.0f - 1.0f;
            auto value = 0.0f;

            switch (kind)
            {
                case Input::silence:        value = 0.0f; break;
                case Input::fullScaleNoise: value = noise; break;
                case Input::dc:             value = 1.0f; break;
                // Every fifth sample takes the next special in turn: sample 0 gets NaN, 5 gets
                // +inf, 10 gets -inf, 15 gets 3.0e38, and 20 starts again with NaN; the rest stay
                // noise in [-1, 1).
                case Input::nonFinite:      value = i % 5 == 0 ? specials[(i / 5) % 4] : noise; break;
            }

            // Only the first numSamples are written; anything past them keeps its previous
            // content.
            buffer.setSample (c, i, value);
        }
}

/** Index of the first non-finite output sample of the main channels, or -1. */
int firstNonFinite (const juce::AudioBuffer<float>& buffer, int mainChannels)
{
    // Only the first mainChannels channels are scanned, so a sidechain channel after them is
    // ignored; the result is a sample position in the first channel found with a bad value, not a
    // channel number.
    for (int c = 0; c < mainChannels; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return i;
    return -1;
}

// A failing ASSERT here returns from this helper only, so the calling test carries on.
void prepare (juce::AudioPluginInstance& plugin, double sampleRate, int maxBlock, bool sidechain)
{
    // Released before the buses change, so the new layout is set on an unprepared instance and
    // then prepared.
    plugin.releaseResources();
    auto layout = plugin.getBusesLayout();
    // Input bus 1 is the sidechain: mono when wanted, disabled otherwise; the main bus keeps its
    // layout.
    layout.inputBuses.getReference (1) = sidechain ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::disabled();
    ASSERT_TRUE (plugin.setBusesLayout (layout));
    plugin.prepareToPlay (sampleRate, maxBlock);
}

// Finds the parameter by its display name and sets a normalised value through the host-notifying
// path.
void setParameter (juce::AudioPluginInstance& plugin, const char* name, float normalised)
{
    auto* parameter = HostedPlugin::parameterNamed (plugin, name);
    ASSERT_NE (parameter, nullptr) << name;
    parameter->setValueNotifyingHost (normalised);
}
} // namespace

TEST (HostStress, EveryRateAndBlockSizeGivesFiniteOutput)
{
    auto plugin = HostedPlugin::create();
    ASSERT_NE (plugin, nullptr);

    // JUCE 7.0.5's VST3 wrapper copies a block into scratch space sized by the
    // prepared maximum before our code runs, so through the module a block may
    // not exceed it (VST3 forbids that too); longer blocks are tested in process below.
    constexpr int preparedBlock = 8192;
    // Every size stays within preparedBlock, covering single samples, odd lengths and sizes one
    // past a power of two such as 2049 and 4097.
    const int blockSizes[] = { 1, 2, 7, 64, 333, 512, 1023, 2049, 4097, 8192 };
    const Input inputs[] = { Input::fullScaleNoise, Input::nonFinite, Input::silence, Input::dc };
    // A fixed seed feeds the same noise on every run, so a failure repeats.
    juce::Random random (11);
    juce::MidiBuffer midi;
    int rateIndex = 0;

    for (const auto rate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        // Odd rate indices enable the sidechain: 44100, 88200 and 192000 Hz run with it and 22050,
        // 48000 and 96000 Hz without, so each layout meets both low and high rates.
        const auto sidechain = rateIndex++ % 2 == 1;

        // Prepared, released and prepared again, as hosts do on every transport or routing change.
        for (int cycle = 0; cycle < 2; ++cycle)
        {
            prepare (*plugin, rate, preparedBlock, sidechain);
            // Allocated at the largest size once; the setSize calls below shrink and regrow within
            // this storage.
            juce::AudioBuffer<float> buffer (3, 8192);
            // Restarts with each cycle, so both cycles see the same pattern over 10 sizes times 4
            // inputs, 40 blocks.
            int blockIndex = 0;

            for (const auto size : blockSizes)
                for (const auto input : inputs)
                {
                    // Bypass and live flip while audio runs; a live change reaches the host later.
                    setParameter (*plugin, "Bypass", blockIndex % 7 == 3 ? 1.0f : 0.0f);
                    // Each switch turns on for single blocks and off again: bypass at block
                    // indices 3, 10, 17, 24, 31 and 38, live at 2, 7, 12 and every fifth index
                    // after.
                    setParameter (*plugin, "Live", blockIndex % 5 == 2 ? 1.0f : 0.0f);
                    ++blockIndex;

                    // The channel count follows the prepared layout, so a sidechain channel
                    // appears only when enabled; avoidReallocating keeps the 3 by 8192 storage,
                    // and no clearing is needed because fill overwrites every kept sample.
                    buffer.setSize (plugin->getTotalNumInputChannels(), size, false, false, true);
                    fill (buffer, size, input, random);
                    plugin->processBlock (buffer, midi);

                    // Only the two main channels are checked, and the input kind prints as its
                    // enum number.
                    ASSERT_EQ (firstNonFinite (buffer, 2), -1) << rate << " Hz, block " << size << ", input " << (int) input;
                    // Runs the message loop for about a millisecond, so notifications the plugin
                    // posts asynchronously are delivered between blocks.
                    juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
                }
        }
    }

    plugin->releaseResources();
}

// Sample rates a preparation is expected to refuse: zero, negative, NaN and infinity; two tests
// below use them.
constexpr double refusedRates[] = { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() };

TEST (HostStress, AnInstanceWithoutAPreparationThatTookIsSilent)
{
    std::vector<double> rates { 48000.0 }; // stands for "never prepared" below
    // Five runs in all: the unprepared instance first, then one per refused rate.
    rates.insert (rates.end(), std::begin (refusedRates), std::end (refusedRates));

    for (const auto rate : rates)
    {
        ProcessorHarness h (2, 1);
        // The 48000 entry skips prepare entirely; every other instance is prepared only with a
        // rate it refuses.
        if (rate != 48000.0)
            h.prepare (rate);

        juce::Random random (8);
        juce::AudioBuffer<float> buffer (3, 4096);
        juce::MidiBuffer midi;

        // Three sizes, each with live off and then on, gives six blocks per rate, ending on a
        // one-sample block after a long one.
        for (const auto size : { 512, 4096, 1 })
            for (const auto live : { false, true })
            {
                h.set ("live", live ? 1.0f : 0.0f);
                buffer.setSize (3, size, false, false, true);
                fill (buffer, size, Input::fullScaleNoise, random);
                h.processor->processBlock (buffer, midi);

                // getMagnitude without a channel spans every channel, the sidechain included, so
                // all three must come out as exact zeros from full-scale noise.
                EXPECT_EQ (buffer.getMagnitude (0, size), 0.0f) << "rate " << rate << ", block " << size << ", live " << live;
                fill (buffer, size, Input::nonFinite, random);
                // The bypassed path must also keep non-finite input out of the main channels, even
                // on an instance with no preparation in force.
                h.processor->processBlockBypassed (buffer, midi);
                EXPECT_EQ (firstNonFinite (buffer, 2), -1) << "rate " << rate;
            }
    }
}

TEST (HostStress, ARefusedRateLeavesTheLastPreparationInForce)
{
    const auto input = signals::hitsOverBleed (2, 96000);

    ProcessorHarness reference;
    // Both harnesses select source 0, so the outputs can differ only through the refused
    // preparation.
    reference.processor->currentSource = 0;
    reference.prepare (96000.0);
    const auto expected = reference.render (input, 512);

    for (const auto rate : refusedRates)
    {
        ProcessorHarness h;
        h.processor->currentSource = 0;
        h.prepare (96000.0);
        // This call also asks for a larger block size; if any part of it took, latency, lookahead
        // or output would depart from the reference.
        h.prepare (rate, 4096);

        // Latency and lookahead are checked before any audio runs, so a refused rate that altered
        // them fails here even if the audio matched.
        EXPECT_EQ (h.processor->getLatencySamples(), 1024) << rate;
        EXPECT_FLOAT_EQ (h.processor->getGateLookaheadMs(), reference.processor->getGateLookaheadMs()) << rate;
        auto output = h.render (input, 512);

        // Adding the expected render with gain -1 leaves only the per-sample difference in output.
        for (int c = 0; c < 2; ++c)
            output.addFrom (c, 0, expected, c, 0, expected.getNumSamples(), -1.0f);

        // A magnitude of exactly zero means every sample in every channel matched bit for bit; no
        // tolerance is allowed.
        EXPECT_EQ (output.getMagnitude (0, output.getNumSamples()), 0.0f) << "output differs after a refused rate " << rate;
    }
}

TEST (HostStress, BlocksLongerThanPreparedGiveFiniteOutput)
{
    for (const auto live : { false, true })
    {
        ProcessorHarness h (2, 1);
        h.set ("live", live ? 1.0f : 0.0f);
        h.set ("delta", 1.0f);
        // The prepared block size of 64 is smaller than every block fed below except the final
        // 3-sample one.
        h.prepare (44100.0, 64);

        juce::Random random (4);
        juce::AudioBuffer<float> buffer (3, 8192);
        juce::MidiBuffer midi;

        // Five sizes, each with three inputs; the closing 3-sample block checks that a short block
        // still works after the oversized ones.
        for (const auto size : { 65, 1000, 4097, 8192, 3 })
            for (const auto input : { Input::fullScaleNoise, Input::nonFinite, Input::dc })
            {
                buffer.setSize (3, size, false, false, true);
                fill (buffer, size, input, random);
                h.processor->processBlock (buffer, midi);
                ASSERT_EQ (firstNonFinite (buffer, 2), -1) << "block " << size << ", live " << live;
            }
    }
}

TEST (HostStress, AutomationEvery32SamplesWithTheSidechainSwitchingGivesFiniteOutput)
{
    auto plugin = HostedPlugin::create();
    ASSERT_NE (plugin, nullptr);
    juce::Random random (5);
    juce::MidiBuffer midi;
    auto& parameters = plugin->getParameters();

    for (const auto sidechain : { true, false, true })
    {
        prepare (*plugin, 48000.0, 32, sidechain);
        // Sized after prepare, so the buffer has a sidechain channel only in the passes that
        // enable it.
        juce::AudioBuffer<float> buffer (plugin->getTotalNumInputChannels(), 32);

        // 48000 / 32 gives 1500 blocks, one second of audio at 48 kHz per layout.
        for (int block = 0; block < 48000 / 32; ++block)
        {
            // Any parameter can be picked, bypass and live included, and set to a random
            // normalised value in [0, 1), so every block carries one change.
            auto* parameter = parameters[random.nextInt (parameters.size())];
            parameter->setValueNotifyingHost (random.nextFloat());

            // Ten noise blocks then forty silent ones, repeating every 50: 320 samples of noise
            // followed by 1280 of silence.
            fill (buffer, 32, block % 50 < 10 ? Input::fullScaleNoise : Input::silence, random);
            plugin->processBlock (buffer, midi);
            ASSERT_EQ (firstNonFinite (buffer, 2), -1) << "block " << block << ", sidechain " << sidechain;
        }
    }

    plugin->releaseResources();
}

TEST (HostStress, NonFiniteInputLeavesNoTraceOnceCleanInputResumes)
{
    // Non-finite samples count as silence: the output equals that of a twin fed
    // zeros in their place, so nothing of them stays in any envelope or ring.
    auto poisoned = HostedPlugin::create();
    auto twin = HostedPlugin::create();
    ASSERT_TRUE (poisoned != nullptr && twin != nullptr);

    // Both get the same rate, block size and sidechain layout, so they start alike.
    for (auto* plugin : { poisoned.get(), twin.get() })
        prepare (*plugin, 48000.0, 512, true);

    juce::Random random (3);
    juce::AudioBuffer<float> input (3, 512), a (3, 512), b (3, 512);
    juce::MidiBuffer midi;
    auto worst = 0.0f;

    for (int block = 0; block < 300; ++block)
    {
        fill (input, 512, Input::fullScaleNoise, random);
        a.makeCopyOf (input);
        // Each instance gets its own copy because processBlock works in place.
        b.makeCopyOf (input);

        // Blocks 20 to 39, twenty in all, are poisoned on all three channels, sidechain included,
        // at every third sample from block % 3. Block 20 starts at sample 2 with NaN, block 21 at
        // sample 0 with -infinity. The twin gets zeros in the same places.
        if (block >= 20 && block < 40)
            for (int c = 0; c < 3; ++c)
                for (int i = block % 3; i < 512; i += 3)
                {
                    a.setSample (c, i, block % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : -std::numeric_limits<float>::infinity());
                    b.setSample (c, i, 0.0f);
                }

        poisoned->processBlock (a, midi);
        twin->processBlock (b, midi);

        // Only the main channels are compared, over all 300 blocks: during the poisoned stretch
        // and through the 260 clean blocks after it.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    }

    EXPECT_EQ (worst, 0.0f);
    // The last block must not be silent, since two silent outputs would also compare equal.
    EXPECT_GT (a.getRMSLevel (0, 0, 512), 0.01f) << "clean input is processed again";
}

TEST (HostStress, StateRestoredMidStreamThenPreparedMatchesAFreshInstance)
{
    // A restore keeps the audio state running (envelopes, rings, recurrent state),
    // so mid-stream the two instances differ by history alone. Hosts prepare
    // again after loading a project; from there the output must be the same.
    auto configured = HostedPlugin::create();
    ASSERT_NE (configured, nullptr);
    // Three parameters are moved away from their defaults, so the saved state differs from a fresh
    // instance's.
    setParameter (*configured, "De-Bleed", 0.9f);
    setParameter (*configured, "Threshold", 0.3f);
    setParameter (*configured, "Punch", 0.6f);
    juce::MemoryBlock state;
    configured->getStateInformation (state);

    auto running = HostedPlugin::create();
    auto fresh = HostedPlugin::create();
    ASSERT_TRUE (running != nullptr && fresh != nullptr);

    juce::Random random (9);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    // Only running is prepared and fed audio here, so it alone carries a history into the restore.
    running->prepareToPlay (48000.0, 512);

    for (int i = 0; i < 100; ++i)
    {
        // Noise in 3 of every 20 blocks and silence otherwise.
        fill (block, 512, i % 20 < 3 ? Input::fullScaleNoise : Input::silence, random);
        running->processBlock (block, midi);
    }

    running->setStateInformation (state.getData(), (int) state.getSize());
    fresh->setStateInformation (state.getData(), (int) state.getSize());
    // Running is released and then both instances are prepared the same way.
    running->releaseResources();

    for (auto* plugin : { running.get(), fresh.get() })
        plugin->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> other (2, 512);
    auto worst = 0.0f, peak = 0.0f;

    for (int i = 0; i < 200; ++i)
    {
        fill (block, 512, i % 20 < 3 ? Input::fullScaleNoise : Input::silence, random);
        other.makeCopyOf (block);
        running->processBlock (block, midi);
        fresh->processBlock (other, midi);

        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < 512; ++s)
                worst = std::max (worst, std::abs (block.getSample (c, s) - other.getSample (c, s)));

        // The fresh instance's loudest output must exceed 0.1, so the exact match below is not
        // between two near-silent outputs.
        peak = std::max (peak, other.getMagnitude (0, 512));
    }

    EXPECT_EQ (worst, 0.0f);
    EXPECT_GT (peak, 0.1f);
}
