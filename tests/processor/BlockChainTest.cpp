/*
 * Tests the processor's whole block chain through ProcessorHarness, mostly by rendering a signal
 * and comparing it with the input. Outside live mode the output must be the input delayed by the
 * reported latency of 1024 samples, and by 0 samples in live mode. Other tests cover the
 * removed-signal listen mode, bypass by parameter and by the host, and the latency passing through
 * the message thread. They also cover source changes, sidechain keying, channel independence,
 * block-size invariance and the output-gain mapping. Feeder pushes one input through consecutive
 * stretches on different paths into one continuous output, so delayedInput can check any stretch
 * against the input shifted by a chosen delay. Parameters are set through h.set, mostly before
 * h.prepare; the live-switch tests change them afterwards.
 */
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
/** Kick with every stage at rest on a steady signal: only the latency remains. */
void setTransparentKick (ProcessorHarness& h)
{
    h.processor->currentSource = 0;
    h.set ("debleed", 0.0f);
    h.set ("reduction", 0.0f);
    h.set ("punch", 0.0f);
}

float maxDifference (const juce::AudioBuffer<float>& a, int aStart, const juce::AudioBuffer<float>& b, int bStart, int length)
{
    // Scans every channel of a, so b must have at least as many channels; it returns the largest
    // absolute sample difference over the given ranges.
    auto worst = 0.0f;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < length; ++i)
            worst = std::max (worst, std::abs (a.getSample (c, aStart + i) - b.getSample (c, bStart + i)));
    return worst;
}

void pumpMessages()
{
    // Runs the message loop for 20 ms, so that a latency change posted during audio processing
    // reaches getLatencySamples.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

enum class Path
{
    active,
    bypassParameter,
    hostBypass // processBlockBypassed
};

/** Feeds one long stereo input block by block, each run of blocks on its own path, and keeps the output. */
struct Feeder
{
    Feeder (ProcessorHarness& harness, const juce::AudioBuffer<float>& in)
        : h (harness), input (in), output (2, in.getNumSamples()) {}

    /** Feeds the next numSamples in blocks of blockSize; returns where they start. */
    int feed (int numSamples, Path path, int blockSize = 100)
    {
        // position carries over between calls, so consecutive stretches read and write contiguous
        // parts of the input and output.
        const auto start = position;
        // The bypass parameter is on only for bypassParameter; hostBypass keeps it off and calls
        // processBlockBypassed instead.
        h.set ("bypass", path == Path::bypassParameter ? 1.0f : 0.0f);
        juce::MidiBuffer midi;

        for (int done = 0; done < numSamples; done += blockSize)
        {
            // The final block is shorter when numSamples is not a multiple of blockSize.
            juce::AudioBuffer<float> block (2, std::min (blockSize, numSamples - done));
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, input, c, position, block.getNumSamples());

            if (path == Path::hostBypass)
                h.processor->processBlockBypassed (block, midi);
            else
                h.processor->processBlock (block, midi);

            for (int c = 0; c < 2; ++c)
                output.copyFrom (c, position, block, c, 0, block.getNumSamples());

            position += block.getNumSamples();
        }

        return start;
    }

    /** Whether output[start, start + length) is exactly the input of delay samples earlier;
        silence before the start and in place of NaN and infinity. */
    bool delayedInput (int start, int length, int delay) const
    {
        for (int c = 0; c < 2; ++c)
        {
            for (int i = start; i < start + length; ++i)
            {
                // For the first delay samples there is no earlier input, so silence is expected.
                const auto earlier = i >= delay ? input.getSample (c, i - delay) : 0.0f;

                // The comparison is exact; NaN never compares equal, so non-finite inputs are
                // mapped to the 0 the bypass must output in their place.
                if (output.getSample (c, i) != (std::isfinite (earlier) ? earlier : 0.0f))
                    return false;
            }
        }

        return true;
    }

    ProcessorHarness& h;
    const juce::AudioBuffer<float>& input;
    juce::AudioBuffer<float> output;
    int position = 0;
};
} // namespace

TEST (BlockChain, OutputIsTheInputDelayedByExactlyTheReportedLatency)
{
    struct Case
    {
        bool live;
        float amplitude; // far above full scale is no reason to clip
    };

    for (const auto& c : { Case { false, 0.5f }, Case { true, 0.5f }, Case { false, 5000.0f } })
    {
        ProcessorHarness h;
        setTransparentKick (h);
        h.set ("live", c.live ? 1.0f : 0.0f);
        h.prepare();

        // The latency is read straight after prepare, which reports it directly.
        const auto latency = h.processor->getLatencySamples();
        EXPECT_EQ (latency, c.live ? 0 : 1024);

        const auto input = signals::sine (2, 96000, 440.0, c.amplitude);
        const auto output = h.render (input, 512);

        // Compare the second half, once every envelope has settled.
        EXPECT_LT (maxDifference (output, 48000, input, 48000 - latency, 48000), 2.0e-4f * c.amplitude)
            << "live " << c.live << ", amplitude " << c.amplitude;
    }
}

TEST (BlockChain, ListenRemovedInLiveModeIsTheInputMinusTheProcessedOutput)
{
    const auto input = signals::hitsOverBleed (2, 48000);

    auto renderWith = [&input] (bool delta)
    {
        ProcessorHarness h;
        h.processor->currentSource = 0; // no tail stage
        h.set ("live", 1.0f);
        h.set ("punch", 0.0f);
        h.set ("delta", delta ? 1.0f : 0.0f);
        h.prepare();
        return h.render (input, 480);
    };

    const auto processed = renderWith (false);
    const auto removed = renderWith (true);

    // expected = input − processed output, the signal that the removed-listen render must
    // reproduce within 1e-6.
    auto expected = input;
    for (int c = 0; c < 2; ++c)
        expected.addFrom (c, 0, processed, c, 0, input.getNumSamples(), -1.0f);

    EXPECT_LT (maxDifference (removed, 0, expected, 0, input.getNumSamples()), 1.0e-6f);
    EXPECT_GT (expected.getRMSLevel (0, 0, input.getNumSamples()), 1.0e-3f); // the gate did remove something
}

TEST (BlockChain, ListenRemovedInFullPrecisionIsSilentWhenTheSpectralPathRemovesNothing)
{
    ProcessorHarness h;
    setTransparentKick (h);
    h.set ("delta", 1.0f);
    h.prepare();

    // With no stage removing anything, the removed signal over the first second must stay under
    // 1e-4.
    const auto output = h.render (signals::sine (2, 48000, 440.0, 0.5f), 512);
    EXPECT_LT (output.getMagnitude (0, 48000), 1.0e-4f);
}

TEST (BlockChain, BypassDelaysTheInputByTheReportedLatency)
{
    for (const auto live : { false, true })
    {
        ProcessorHarness h;
        h.set ("live", live ? 1.0f : 0.0f);
        h.set ("bypass", 1.0f);
        h.set ("outputgain", -20.0f); // not applied while bypassed
        h.prepare();

        const auto input = signals::hitsOverBleed (2, 8192);
        // A block size of 333 does not divide 1024, so the delay must hold across uneven block
        // boundaries.
        const auto output = h.render (input, 333);
        const auto latency = live ? 0 : 1024;

        // Exact equality after the latency, and exact silence in the first latency samples.
        EXPECT_EQ (maxDifference (output, latency, input, 0, 8192 - latency), 0.0f) << "live " << live;
        EXPECT_EQ (output.getMagnitude (0, latency), 0.0f);
    }
}

TEST (BlockChain, HostBypassUsesTheSameDelay)
{
    ProcessorHarness h;
    h.prepare();

    auto buffer = signals::hitsOverBleed (2, 4096);
    const auto input = buffer;
    juce::MidiBuffer midi;
    // One 4096-sample host-bypass block must be delayed by the same 1024 samples as parameter
    // bypass.
    h.processor->processBlockBypassed (buffer, midi);

    EXPECT_EQ (maxDifference (buffer, 1024, input, 0, 4096 - 1024), 0.0f);
}

TEST (BlockChain, EveryBypassedStretchPlaysTheInputOfExactlyTheLatencyEarlier)
{
    // Active stretches shorter and longer than the latency between bypassed ones:
    // nothing left over from an earlier bypassed stretch may come out again.
    for (const auto bypass : { Path::bypassParameter, Path::hostBypass })
    {
        ProcessorHarness h;
        h.prepare (48000.0, 100);
        const auto input = signals::hitsOverBleed (2, 14000);
        Feeder f (h, input);

        // The active stretches are 700 samples, shorter than the 1024 latency, and 5000, longer;
        // each bypassed stretch must then show the input from 1024 samples before it, even where
        // those fall in an active stretch.
        for (const auto& [path, length] : { std::pair { bypass, 3000 }, { Path::active, 700 }, { bypass, 2500 },
                                            { Path::active, 5000 }, { bypass, 2800 } })
        {
            const auto start = f.feed (length, path);

            if (path != Path::active)
            {
                EXPECT_TRUE (f.delayedInput (start, length, 1024)) << "host bypass " << (bypass == Path::hostBypass) << ", from " << start;
            }
        }
    }
}

TEST (BlockChain, BypassPassesFiniteSamplesOfAnySizeAndSilencesOnlyNonFiniteOnes)
{
    constexpr auto inf = std::numeric_limits<float>::infinity();
    // Huge but finite values must come through unchanged; only NaN and −infinity must turn into
    // silence.
    const float specials[] = { 5000.0f, -1.0e20f, 3.0e38f, std::numeric_limits<float>::quiet_NaN(), -inf };

    for (const auto bypass : { Path::bypassParameter, Path::hostBypass })
    {
        ProcessorHarness h;
        h.prepare (48000.0, 100);
        auto input = signals::hitsOverBleed (2, 3000);

        // Places 40 specials from sample 300, 41 samples apart, alternating channels and cycling
        // through the five values.
        for (int i = 0; i < 40; ++i)
            input.setSample (i % 2, 300 + 41 * i, specials[i % 5]);

        Feeder f (h, input);
        f.feed (3000, bypass);
        EXPECT_TRUE (f.delayedInput (0, 3000, 1024)) << "host bypass " << (bypass == Path::hostBypass);
    }
}

TEST (BlockChain, BypassDelayKeepsTheLatencyTheHostWasLastToldUntilItIsToldAnother)
{
    for (const auto liveBefore : { false, true })
    {
        SCOPED_TRACE (liveBefore ? "live switched off" : "live switched on");
        // Not live gives 1024 samples of latency and live gives 0, so after is always the other of
        // the two.
        const auto before = liveBefore ? 0 : 1024, after = 1024 - before;
        ProcessorHarness h;
        h.set ("live", liveBefore ? 1.0f : 0.0f);
        h.prepare (48000.0, 100);
        const auto input = signals::hitsOverBleed (2, 6000);
        Feeder f (h, input);

        f.feed (1000, Path::bypassParameter);
        h.set ("live", liveBefore ? 0.0f : 1.0f);
        f.feed (500, Path::active); // records the new latency; the host hears of it later
        ASSERT_EQ (h.processor->reportedLatency.load(), after);

        for (const auto bypass : { Path::bypassParameter, Path::hostBypass })
        {
            const auto start = f.feed (1000, bypass);
            // Until the message thread runs, bypass still uses the latency the host was last
            // given, not the one just recorded.
            EXPECT_TRUE (f.delayedInput (start, 1000, before)) << "host bypass " << (bypass == Path::hostBypass);
        }

        pumpMessages();
        // After pumping, the host sees the new latency, and from here both bypass paths must
        // follow it.
        ASSERT_EQ (h.processor->getLatencySamples(), after);

        for (const auto bypass : { Path::bypassParameter, Path::hostBypass })
        {
            const auto start = f.feed (1000, bypass);
            EXPECT_TRUE (f.delayedInput (start, 1000, after)) << "host bypass " << (bypass == Path::hostBypass);
        }
    }
}

TEST (BlockChain, LiveSwitchReportsTheNewLatencyThroughTheMessageThread)
{
    ProcessorHarness h;
    h.set ("live", 1.0f);
    h.prepare();
    EXPECT_EQ (h.processor->getLatencySamples(), 0); // the preparation reports directly

    h.set ("live", 0.0f);
    h.render (signals::sine (2, 512, 440.0, 0.1f), 512);
    // The audio thread stores 1024 in reportedLatency, but getLatencySamples stays 0 until the
    // message loop delivers it.
    EXPECT_EQ (h.processor->reportedLatency.load(), 1024);
    EXPECT_EQ (h.processor->getLatencySamples(), 0);

    pumpMessages();
    EXPECT_EQ (h.processor->getLatencySamples(), 1024);

    h.set ("live", 1.0f);
    h.render (signals::sine (2, 512, 440.0, 0.1f), 512);
    pumpMessages();
    EXPECT_EQ (h.processor->getLatencySamples(), 0);
}

TEST (BlockChain, ASourceChangeRestartsTheSpectralPathFromSilence)
{
    ProcessorHarness h;
    setTransparentKick (h);
    h.prepare();

    const auto input = signals::sine (2, 48000, 440.0, 0.5f);
    h.render (input, 512);

    // After the source change, the first 1024 samples (the latency) must be near silent and the
    // signal must return afterwards.
    h.processor->currentSource = 3;
    const auto after = h.render (input, 512);

    EXPECT_LT (after.getMagnitude (0, 1024), 1.0e-6f);
    EXPECT_GT (after.getMagnitude (1024, 4096), 0.1f);
}

TEST (BlockChain, TheSidechainKeysTheGateWhenSwitchedOn)
{
    // Loud steady main signal: on its own it holds the gate open. The sidechain
    // carries a short burst and then near-silence, so keyed, the gate closes.
    const auto main = signals::sine (2, 96000, 300.0, 0.5f);
    juce::AudioBuffer<float> key (1, 96000);
    key.clear();
    // A 2400-sample sine burst at 0.04 radians per sample, then exact silence for the rest of the
    // key.
    for (int i = 0; i < 2400; ++i)
        key.setSample (0, i, 0.5f * (float) std::sin (0.04 * i));

    auto renderWith = [&] (bool keyed)
    {
        // The second argument gives the key's channel count, matching the one-channel key buffer.
        ProcessorHarness h (2, 1);
        h.processor->currentSource = 0;
        h.set ("live", 1.0f);
        h.set ("sidechain", keyed ? 1.0f : 0.0f);
        h.prepare();
        auto output = h.render (main, 512, &key);
        EXPECT_EQ (h.processor->gateKeyedBySidechain.load(), keyed);
        return output;
    };

    const auto free = renderWith (false);
    const auto keyed = renderWith (true);
    // The last 24000 samples, half a second at 48 kHz, long after the burst.
    const auto tailStart = 72000;

    // Unkeyed, the output RMS stays within 0.01 of the main's; keyed, it must fall below a fifth
    // of it.
    EXPECT_NEAR (free.getRMSLevel (0, tailStart, 24000), main.getRMSLevel (0, tailStart, 24000), 0.01f);
    EXPECT_LT (keyed.getRMSLevel (0, tailStart, 24000), 0.2f * main.getRMSLevel (0, tailStart, 24000));
    for (int i = tailStart; i < 96000; i += 997)
        EXPECT_EQ (keyed.getSample (0, i), keyed.getSample (1, i)); // one detector for both channels
}

TEST (BlockChain, AStereoKeyIsTheMeanOfItsChannels)
{
    // Hits in one channel of a stereo key key the gate exactly as a mono key of
    // half their level does, whichever channel they are in; and they open it.
    constexpr int length = 96000, period = 24000, burst = 2400;
    const auto main = signals::sine (2, length, 300.0, 0.5f);
    juce::AudioBuffer<float> hits (1, length);
    hits.clear();
    // Bursts of 2400 samples start every 24000 samples; the gaps between them stay zero.
    for (int i = 0; i < length; ++i)
        if (i % period < burst)
            hits.setSample (0, i, 0.5f * (float) std::sin (0.04 * i));

    auto renderWith = [&] (const juce::AudioBuffer<float>& key)
    {
        ProcessorHarness h (2, key.getNumChannels());
        h.processor->currentSource = 0;
        h.set ("live", 1.0f);
        h.set ("sidechain", 1.0f);
        h.prepare();
        auto output = h.render (main, 512, &key);
        EXPECT_TRUE (h.processor->gateKeyedBySidechain.load());
        return output;
    };

    // A mono key at half level is the reference, since the mean of a hit channel and a silent one
    // halves the hits.
    auto halfLevel = hits;
    halfLevel.applyGain (0.5f);
    const auto expected = renderWith (halfLevel);

    for (const auto channel : { 0, 1 })
    {
        juce::AudioBuffer<float> key (2, length);
        key.clear();
        // Only one channel carries the hits and the other stays silent; the output must equal the
        // reference exactly, whichever channel it is.
        key.copyFrom (channel, 0, hits, 0, 0, length);
        EXPECT_EQ (maxDifference (renderWith (key), 0, expected, 0, length), 0.0f) << "hits in channel " << channel;
    }

    // For each hit after the first, the RMS in the burst's second half must exceed twice the RMS
    // of 3000 samples ending 3000 before the hit.
    for (int hit = period; hit < length; hit += period)
        EXPECT_GT (expected.getRMSLevel (0, hit + burst / 2, burst / 2), 2.0f * expected.getRMSLevel (0, hit - period / 4, period / 8))
            << "hit at " << hit;
}

TEST (BlockChain, AHugeKeyForAMomentLeavesTheKeyedGateAsItWas)
{
    // A key holding the largest floats for ten samples must leave the detector
    // finite and, once the gate has let go of them, the output as it is without
    // them (within -80 dB: the stages' states take a few hits to agree to the bit).
    constexpr int length = 96000, spikeAt = 20000, settled = 50000, blockSize = 512;
    auto main = signals::hitsOverBleed (2, length);

    for (const auto keyChannels : { 1, 2 })
    {
        auto key = signals::hitsOverBleed (keyChannels, length, 12000, 5);
        auto spiked = key;
        for (int c = 0; c < keyChannels; ++c)
            for (int i = spikeAt; i < spikeAt + 10; ++i)
                spiked.setSample (c, i, i % 2 == 0 ? 3.0e38f : -3.0e38f);

        auto renderWith = [&] (juce::AudioBuffer<float>& keySignal)
        {
            ProcessorHarness h (2, keyChannels);
            h.set ("sidechain", 1.0f);
            h.prepare (48000.0, blockSize);
            juce::AudioBuffer<float> output (2, length);
            auto firstNonFiniteLevel = -1;

            for (int start = 0; start < length; start += blockSize)
            {
                const auto size = std::min (blockSize, length - start);
                // These buffers refer to the signals' own data rather than copying it, and
                // rendering one block at a time lets the levels be checked after every block.
                const juce::AudioBuffer<float> mainBlock (main.getArrayOfWritePointers(), 2, start, size);
                const juce::AudioBuffer<float> keyBlock (keySignal.getArrayOfWritePointers(), keyChannels, start, size);
                const auto block = h.render (mainBlock, size, &keyBlock);
                for (int c = 0; c < 2; ++c)
                    output.copyFrom (c, start, block, c, 0, size);

                // Records the first block start at which either the detector level or the key
                // level stopped being finite.
                const auto finite = std::isfinite (h.processor->detectorLevel.load()) && std::isfinite (h.processor->sidechainLevel.load());
                if (! finite && firstNonFiniteLevel < 0)
                    firstNonFiniteLevel = start;
            }

            EXPECT_EQ (firstNonFiniteLevel, -1) << keyChannels << "-channel key: the detector's or the key's level, from this sample on";
            EXPECT_TRUE (h.processor->gateKeyedBySidechain.load());
            return output;
        };

        const auto expected = renderWith (key);
        const auto output = renderWith (spiked);
        // Compared only from sample 50000 on, after the gate has let the spike go; 1e-4 is the −80
        // dB bound.
        EXPECT_LT (maxDifference (output, settled, expected, settled, length - settled), 1.0e-4f) << keyChannels << "-channel key";
    }
}

TEST (BlockChain, MonoAndStereoChannelsAreProcessedIndependently)
{
    // A one-channel harness: the transparent kick must still pass most of a 0.5 sine, with RMS
    // above 0.3.
    ProcessorHarness mono (1);
    setTransparentKick (mono);
    mono.prepare();
    const auto monoOut = mono.render (signals::sine (1, 48000, 440.0, 0.5f), 256);
    EXPECT_GT (monoOut.getRMSLevel (0, 24000, 24000), 0.3f);

    ProcessorHarness stereo;
    stereo.prepare();
    auto input = signals::hitsOverBleed (2, 48000);
    // The right input channel is silent, so its output must stay exactly zero while the left one
    // is processed.
    input.clear (1, 0, 48000);
    const auto output = stereo.render (input, 256);
    EXPECT_GT (output.getRMSLevel (0, 0, 48000), 0.01f);
    EXPECT_EQ (output.getMagnitude (1, 0, 48000), 0.0f);
}

TEST (BlockChain, AnyHostBlockSizeGivesTheSameOutput)
{
    const auto input = signals::hitsOverBleed (2, 3 * 48000);

    auto renderWith = [&input] (int blockSize, int preparedSize)
    {
        ProcessorHarness h;
        // Debleed at 80 and −3 dB output gain keep the stages active, so block-size invariance is
        // tested with real processing.
        h.set ("debleed", 80.0f);
        h.set ("outputgain", -3.0f);
        h.prepare (48000.0, preparedSize);
        return h.render (input, blockSize);
    };

    const auto reference = renderWith (256, 256);
    // Each block size must give bit-identical output to the 256-sample reference.
    for (const auto blockSize : { 1, 37, 4096, 8192 })
        EXPECT_EQ (maxDifference (renderWith (blockSize, blockSize), 0, reference, 0, input.getNumSamples()), 0.0f) << blockSize;

    // A host that sends blocks longer than it promised.
    EXPECT_EQ (maxDifference (renderWith (8192, 512), 0, reference, 0, input.getNumSamples()), 0.0f);
}

TEST (BlockChain, OutputGainMapsDecibelsWithSilenceAndExactUnityBands)
{
    struct Case
    {
        float db, expectedGain;
    };
    // −60 and −59.95 dB fall in the silence band, and −59.9 gives 10^(−59.9/20) ≈ 0.0010116. Both
    // 0.03 and −0.04 dB snap to exact unity, and 6 dB gives 10^(6/20) ≈ 1.99526.
    const Case cases[] = { { -60.0f, 0.0f }, { -59.95f, 0.0f }, { -59.9f, 0.0010115795f }, { 0.03f, 1.0f }, { -0.04f, 1.0f }, { 6.0f, 1.9952623f } };

    for (const auto& c : cases)
    {
        ProcessorHarness h;
        h.set ("outputgain", c.db);
        h.prepare();
        EXPECT_NEAR (h.processor->outputGainRamp.getCurrentValue(), c.expectedGain, 1.0e-6f) << c.db;
        // Right after prepare the ramp must already sit at its target, not glide toward it.
        EXPECT_EQ (h.processor->outputGainRamp.isSmoothing(), false);
    }
}
