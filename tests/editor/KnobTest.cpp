/*
 * Tests quelfa::Knob's value text, which depends on the unit and size of the value, and its
 * two-way binding to a parameter in an AudioProcessorValueTreeState. They also cover rebinding to
 * another parameter, what happens with an unknown ID, and the double-click default. Knobs are
 * built against the plug-in's own tree or against a minimal host that holds one continuous
 * parameter.
 */
#include "EditorTestHelpers.h"

using namespace editortest;

namespace
{
/** A host for one continuous 0..100 ms parameter, "time", which the plug-in's
    own ms parameters (snapped to 0.05 or 0.1) cannot stand in for. */
class TimeParameterHost : public juce::AudioProcessor
{
public:
    // The tree has no undo manager and holds one parameter with a 0..100 range, no step and a
    // default of 50; the "ms" label supplies the unit the knob prints.
    TimeParameterHost()
        : parameters (*this, nullptr, "TEST", {std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{"time", 1}, "Time", juce::NormalisableRange<float> (0.0f, 100.0f), 50.0f, juce::AudioParameterFloatAttributes().withLabel ("ms"))})
    {
    }

    // The remaining overrides are empty or constant bodies that make the class concrete; the tests
    // only use its parameter tree.
    const juce::String getName() const override { return "Test"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState parameters;
};

struct ValueTextCase
{
    const char* parameterId;
    double value;
    // Passed to setMinimumText. In the cases below it replaces the readout only at the very bottom
    // of the range: 0.00005 ms shows "AUTO", but 0.01 ms shows "0.0 ms".
    const char* minimumText;
    const char* expected;
};
} // namespace

TEST (Knob, ValueTextRoundsFromTenUpAndShowsOneDecimalBelow)
{
    TimeParameterHost host;
    QuelfaProcessor processor;

    // Values of magnitude ten or more show whole numbers (-12.6 → "-13"), and smaller ones show
    // one decimal (-3.24 → "-3.2"). 9.97 gives "10.0", so the choice between the two forms is made
    // on the unrounded value.
    const ValueTextCase cases[] = {
        {"time", 10.0, "", "10 ms"},
        {"time", 9.97, "", "10.0 ms"},
        {"time", 7.5, "", "7.5 ms"},
        {"time", 0.0, "", "0.0 ms"},
        {"time", 0.00005, "AUTO", "AUTO"},
        {"time", 0.01, "AUTO", "0.0 ms"},
        {"threshold", -12.6, "", "-13 dB"},
        {"threshold", -3.24, "", "-3.2 dB"},
        {"reduction", -90.0, "FULL", "FULL"},
        {"gateattack", 0.0, "AUTO", "AUTO"},
        {"punch", 0.0, "", "0.0 %"},
        {"gatelow_kick", 150.0, "", "150 Hz"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.parameterId) + " " + juce::String (c.value));
        // Only "time" comes from the test host; every other ID is one of the plug-in's parameters.
        auto& tree = juce::String (c.parameterId) == "time" ? host.parameters : processor.parameters;
        quelfa::Knob knob (tree, c.parameterId, "Label", false);
        knob.setMinimumText (c.minimumText);

        // Synchronous notification pushes the value through the attachment before the text is
        // read.
        knob.slider.setValue (c.value, juce::sendNotificationSync);

        EXPECT_EQ (knob.getValueText(), c.expected);
    }
}

TEST (Knob, FollowsItsParameterAndEditsIt)
{
    QuelfaProcessor processor;
    quelfa::Knob knob (processor.parameters, "sustain", "Sustain", false);

    // This checks the parameter-to-knob direction, and the setValue below checks
    // knob-to-parameter.
    setParameter (processor, "sustain", 150.0f);
    EXPECT_EQ (knob.getValueText(), "150 ms");

    knob.slider.setValue (400.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (parameterValue (processor, "sustain"), 400.0f);
}

TEST (Knob, RebindingTakesTheNewParametersRangeUnitAndValue)
{
    QuelfaProcessor processor;
    quelfa::Knob knob (processor.parameters, "threshold", "Knob", false);
    // The target parameter is set before rebinding, to show that the knob picks up its current
    // value.
    setParameter (processor, "gatehigh_toms", 900.0f);

    knob.attachToParameter (processor.parameters, "gatehigh_toms");
    EXPECT_EQ (knob.getParameterId(), "gatehigh_toms");
    // The minimum of 80 comes from the new parameter's range, not from threshold's.
    EXPECT_EQ (knob.slider.getMinimum(), 80.0);
    EXPECT_EQ (knob.getValueText(), "900 Hz");

    knob.slider.setValue (1000.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (parameterValue (processor, "gatehigh_toms"), 1000.0f);
    // Threshold stays at its default of -30, so the old attachment no longer moves it.
    EXPECT_FLOAT_EQ (parameterValue (processor, "threshold"), -30.0f) << "the old parameter is released";
}

TEST (Knob, UnknownParameterLeavesTheKnobUnbound)
{
    QuelfaProcessor processor;
    quelfa::Knob knob (processor.parameters, "threshold", "Knob", false);

    // With an unknown ID the old binding is dropped and nothing replaces it, so the slider moves
    // freely.
    knob.attachToParameter (processor.parameters, "nonexistent");
    knob.slider.setValue (-50.0, juce::sendNotificationSync);

    EXPECT_FLOAT_EQ (parameterValue (processor, "threshold"), -30.0f);
    EXPECT_EQ (knob.getValueText(), "-50 dB") << "the unit of the last binding stays";
}

TEST (Knob, DoubleClickReturnsTheParameterToItsDefault)
{
    QuelfaProcessor processor;
    quelfa::Knob knob (processor.parameters, "debleed", "De-Bleed", true);
    setParameter (processor, "debleed", 80.0f);

    // The return value is the parameter's default of 50, not the current 80.
    EXPECT_TRUE (knob.slider.isDoubleClickReturnEnabled());
    EXPECT_DOUBLE_EQ (knob.slider.getDoubleClickReturnValue(), 50.0);
}
