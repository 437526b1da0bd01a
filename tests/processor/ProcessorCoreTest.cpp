/*
 * Unit tests for QuelfaProcessor's fixed contract: which bus layouts it accepts and how an Ardour
 * revision string decides host behaviour, the state of a newly built instance, its inert program
 * calls, the clamping of detector-cut IDs, the gate lookahead read-out, and the order, ranges,
 * defaults, skew and snapping of its parameters. Most tests walk a local Case or Row table, and
 * each EXPECT streams that row's key so a failure names its row. ProcessorHarness is used where a
 * test needs parameters set or a rate prepared; the others build a bare processor.
 */
#include "HostQuirks.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

namespace
{
// Puts the main bus first on each side and adds the sidechain as a second input bus, so
// checkBusesLayoutSupported finds the sidechain at input index 1 only because it is added after
// the main input.
juce::AudioProcessor::BusesLayout makeLayout (juce::AudioChannelSet in, juce::AudioChannelSet out, juce::AudioChannelSet sidechain)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    layout.inputBuses.add (sidechain);
    return layout;
}
} // namespace

TEST (ProcessorCore, AcceptsMatchingMonoOrStereoMainBusesWithAnOptionalMonoOrStereoSidechain)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out, sidechain;
        bool accepted;
    };
    // Accepted rows have equal main input and output, each mono or stereo, with a disabled, mono
    // or stereo sidechain. Mono into stereo, all buses disabled, and any LCR bus are refused.
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), Set::disabled(), true },
        { Set::stereo(), Set::stereo(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), Set::disabled(), true },
        { Set::mono(), Set::mono(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), Set::disabled(), false },
        { Set::disabled(), Set::disabled(), Set::disabled(), false },
        { Set::stereo(), Set::stereo(), Set::createLCR(), false },
        { Set::createLCR(), Set::createLCR(), Set::disabled(), false },
    };

    // One processor answers every row, so the test relies on the result depending on nothing an
    // earlier row could change.
    QuelfaProcessor processor;
    for (const auto& c : cases)
        EXPECT_EQ (processor.checkBusesLayoutSupported (makeLayout (c.in, c.out, c.sidechain)), c.accepted)
            << c.in.getDescription() << " / " << c.out.getDescription() << " / " << c.sidechain.getDescription();
}

TEST (ProcessorCore, OnlyArdourBeforeSevenPointFourIsTakenToIgnoreARefusedLayout)
{
    struct Case
    {
        const char* revision;
        bool ignores;
    };
    // The table implies only the leading major.minor counts. 7.3 and 6.9 ignore a refused layout,
    // while 7.10 does not, so the minor part is compared as a number and not as text. Suffixes
    // such as ~ds0-1 or -27-g1234abcd change nothing, and strings with no readable minor ("7",
    // "7.", empty, "unknown") count as not ignoring.
    const Case cases[] = {
        { "7.3.0~ds0-1", true }, // Debian 12
        { "7.3", true },
        { "7.3-27-g1234abcd", true }, // a build from git
        { "6.9", true },
        { "7.4", false },
        { "7.4.0~ds0-1", false },
        { "7.10", false },
        { "8.1-5-gabcdef0", false },
        { "10.0", false },
        { "", false },
        { "7", false },
        { "7.", false },
        { "unknown", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (HostQuirks::ardourRevisionIgnoresRefusedLayouts (c.revision), c.ignores) << c.revision;

    // This process is no Ardour: mono stays accepted (the layout test above).
    EXPECT_TRUE (HostQuirks::ardourRevision().isEmpty());
    EXPECT_FALSE (HostQuirks::refusesMonoMainBus());
}

TEST (ProcessorCore, AFreshInstanceStartsInFullPrecisionWithDefaults)
{
    QuelfaProcessor processor;

    EXPECT_EQ (processor.getName(), "Quelfa");
    // Before any prepare call the instance already reports 1024 samples of latency and source
    // index 1, which the detector-cut IDs below name snare.
    EXPECT_EQ (processor.getLatencySamples(), 1024);
    EXPECT_EQ (processor.currentSource.load(), 1);
    EXPECT_EQ (processor.guiScale.load(), 1.0f);
    EXPECT_EQ (processor.activeSlot, 0);
    EXPECT_FALSE (processor.storedSlot.isValid());
    EXPECT_EQ (processor.currentPresetName, "Default");
    EXPECT_FALSE (processor.gateExpanded.load());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_EQ (processor.getBypassParameter(), processor.parameters.getParameter ("bypass"));

    // The loop covers the whole parameter list, so a parameter added later is also checked against
    // its default.
    for (auto* parameter : processor.getParameters())
        EXPECT_EQ (parameter->getValue(), parameter->getDefaultValue()) << parameter->getName (64);
}

TEST (ProcessorCore, ProgramCallsAreInert)
{
    QuelfaProcessor processor;
    // Index 3 is out of range when there is a single program, and the rename must not stick:
    // afterwards there is still one program, at index 0, named Default.
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "renamed");

    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
}

TEST (ProcessorCore, DetectorCutIdsClampTheSourceIndex)
{
    // Source indices map 0 to kick, 1 to snare, 2 to bottom and 3 to toms. An index of -3 clamps
    // up to kick and 9 clamps down to toms.
    EXPECT_STREQ (QuelfaProcessor::gateLowParamId (-3), "gatelow_kick");
    EXPECT_STREQ (QuelfaProcessor::gateLowParamId (2), "gatelow_bottom");
    EXPECT_STREQ (QuelfaProcessor::gateHighParamId (1), "gatehigh_snare");
    EXPECT_STREQ (QuelfaProcessor::gateHighParamId (9), "gatehigh_toms");
}

TEST (ProcessorCore, GateLookaheadReadOutFollowsSourceRateLiveAndSwitch)
{
    struct Case
    {
        double sampleRate;
        int source;
        bool live, lookahead;
        float expectedMs;
    };
    // Worked numbers: at 48 kHz, 16, 6 and 10 ms are 768, 288 and 480 samples. At 192 kHz every
    // listed source reads 5.3333 ms, which is 1024 samples. Live mode, or the lookahead switch
    // turned off, reads 0.
    const Case cases[] = {
        { 48000.0, 0, false, true, 16.0f },
        { 48000.0, 1, false, true, 6.0f },
        { 48000.0, 2, false, true, 6.0f },
        { 48000.0, 3, false, true, 10.0f },
        { 192000.0, 0, false, true, 5.3333335f },
        { 192000.0, 3, false, true, 5.3333335f },
        { 192000.0, 1, false, true, 5.3333335f },
        { 48000.0, 0, true, true, 0.0f },
        { 48000.0, 0, false, false, 0.0f },
        { 0.0, 0, false, true, 16.0f }, // never prepared: computed as at 48 kHz
    };

    for (const auto& c : cases)
    {
        // Each row gets a new harness, so the parameters, source and rate of one row cannot carry
        // into the next.
        ProcessorHarness h;
        h.set ("live", c.live ? 1.0f : 0.0f);
        h.set ("gatelookahead", c.lookahead ? 1.0f : 0.0f);
        h.processor->currentSource = c.source;
        // A rate of 0 marks the unprepared row: prepare is skipped, and the reading must equal the
        // 48 kHz one.
        if (c.sampleRate > 0.0)
            h.prepare (c.sampleRate);

        EXPECT_NEAR (h.processor->getGateLookaheadMs(), c.expectedMs, 1.0e-4f)
            << c.sampleRate << " Hz, source " << c.source;
    }
}

TEST (ParameterLayout, TwentyThreeParametersInHostOrderWithRangesAndDefaults)
{
    struct Row
    {
        const char* id;
        const char* name;
        float start, end, defaultValue;
        const char* label;
    };
    // Rows are in host order: parameters[i] is checked against rows[i], so reordering the layout
    // fails even if every ID still exists.
    const Row rows[] = {
        { "debleed", "De-Bleed", 0, 100, 50, "%" },
        { "reduction", "Reduction", -90, 0, -18, "dB" },
        { "threshold", "Threshold", -80, 0, -30, "dB" },
        { "sustain", "Sustain", 20, 2000, 800, "ms" },
        { "live", "Live", 0, 1, 0, "" },
        { "punch", "Punch", 0, 100, 20, "%" },
        { "delta", "Listen Removed", 0, 1, 0, "" },
        { "ghost", "Ghost Notes", 0, 1, 0, "" },
        { "sidechain", "Sidechain", 0, 1, 0, "" },
        { "bypass", "Bypass", 0, 1, 0, "" },
        { "gateattack", "Gate Attack", 0, 50, 0, "ms" },
        { "gatehold", "Gate Hold", 0, 500, 30, "ms" },
        { "gatetolerance", "Gate Tolerance", 0, 24, 8, "dB" },
        { "gatelookahead", "Gate Lookahead", 0, 1, 1, "" },
        { "gatelow_kick", "Kick Detector Low Cut", 20, 5000, 35, "Hz" },
        { "gatehigh_kick", "Kick Detector High Cut", 80, 20000, 160, "Hz" },
        { "gatelow_snare", "Snare Detector Low Cut", 20, 5000, 140, "Hz" },
        { "gatehigh_snare", "Snare Detector High Cut", 80, 20000, 1200, "Hz" },
        { "gatelow_bottom", "Snare Bottom Detector Low Cut", 20, 5000, 150, "Hz" },
        { "gatehigh_bottom", "Snare Bottom Detector High Cut", 80, 20000, 1600, "Hz" },
        { "gatelow_toms", "Toms Detector Low Cut", 20, 5000, 70, "Hz" },
        { "gatehigh_toms", "Toms Detector High Cut", 80, 20000, 900, "Hz" },
        { "outputgain", "Output Gain", -60, 12, 0, "dB" },
    };

    QuelfaProcessor processor;
    const auto& parameters = processor.getParameters();
    // This is an ASSERT so that a count mismatch stops the test before rows[i] could be read past
    // its end.
    ASSERT_EQ (parameters.size(), (int) std::size (rows));

    for (int i = 0; i < parameters.size(); ++i)
    {
        // Each parameter must be a RangedAudioParameter; the ASSERT stops the test before the null
        // pointer is used below.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);
        const auto& row = rows[i];
        const auto& range = parameter->getNormalisableRange();

        EXPECT_EQ (parameter->paramID, row.id);
        EXPECT_EQ (parameter->getParameterID(), row.id);
        EXPECT_EQ (parameter->getName (64), row.name);
        EXPECT_EQ (parameter->getLabel(), row.label) << row.id;
        EXPECT_EQ (range.start, row.start) << row.id;
        EXPECT_EQ (range.end, row.end) << row.id;
        // getDefaultValue is normalised, so convertFrom0to1 turns it back into real units before
        // comparing, e.g. reduction's -18 dB.
        EXPECT_NEAR (parameter->convertFrom0to1 (parameter->getDefaultValue()), row.defaultValue, 1.0e-3f) << row.id;
        // Only live may be non-automatable.
        EXPECT_EQ (parameter->isAutomatable(), std::string (row.id) != "live") << row.id;
        EXPECT_EQ (parameter->getVersionHint(), 1) << row.id;
    }
}

TEST (ParameterLayout, SkewedRangesPutTheirCentreMidTravelAndValuesSnapToTheirInterval)
{
    struct Case
    {
        const char* id;
        float normalised, expected, tolerance;
    };
    // On the four skewed ranges, 0.5 lands on the listed centre instead of the arithmetic
    // midpoint: reduction -24 instead of -45 dB, output gain -6 instead of -24 dB, kick low cut
    // 180 instead of 2510 Hz, toms high cut 2400 instead of 10040 Hz. Linear ranges give the plain
    // fraction, e.g. punch at 0.25 of 0..100 gives 25.
    const Case cases[] = {
        { "reduction", 0.5f, -24.0f, 0.06f },
        { "outputgain", 0.5f, -6.0f, 0.06f },
        { "gatelow_kick", 0.5f, 180.0f, 1.0f },
        { "gatehigh_toms", 0.5f, 2400.0f, 1.0f },
        { "debleed", 0.5f, 50.0f, 1.0e-4f },
        { "threshold", 0.5f, -40.0f, 1.0e-4f },
        { "punch", 0.25f, 25.0f, 1.0e-4f },
        { "gatetolerance", 0.5f, 12.0f, 1.0e-4f },
    };

    QuelfaProcessor processor;
    for (const auto& c : cases)
    {
        auto* parameter = processor.parameters.getParameter (c.id);
        EXPECT_NEAR (parameter->convertFrom0to1 (c.normalised), c.expected, c.tolerance) << c.id;
    }

    // Sending a value through normalised form and back applies the range's snapping, so the result
    // lands on the interval grid.
    auto snapped = [&processor] (const char* id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        return parameter->convertFrom0to1 (parameter->convertTo0to1 (value));
    };

    // Worked snaps: gate attack 0.07 returns as 0.05, gate hold 30.04 as 30, output gain -12.63 as
    // -12.6, and snare low cut 140.4 as 140. Sustain 123.456 comes back within 0.01, so it keeps
    // finer steps.
    EXPECT_NEAR (snapped ("gateattack", 0.07f), 0.05f, 1.0e-6f);
    EXPECT_NEAR (snapped ("gatehold", 30.04f), 30.0f, 1.0e-4f);
    EXPECT_NEAR (snapped ("outputgain", -12.63f), -12.6f, 1.0e-4f);
    EXPECT_NEAR (snapped ("gatelow_snare", 140.4f), 140.0f, 1.0e-4f);
    EXPECT_NEAR (snapped ("sustain", 123.456f), 123.456f, 1.0e-2f);
}
