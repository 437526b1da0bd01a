/*
 * Tests OutputMeter's gain readout text, its fader's binding to the outputgain parameter, and the
 * pixels it paints for the level bars and the 0 dB tick. The pixel tests take component snapshots
 * of a meter built at 126x44.
 */
#include "EditorTestHelpers.h"

using namespace editortest;

TEST (OutputMeter, ReadoutShowsTheGainWithOneDecimalAndASignOnlyAboveZero)
{
    // Values that round to -60.0 read "-inf" (-59.95 does, -59.9 does not). The sign is decided
    // after rounding, so ±0.04 both show "0.0 dB" with no sign.
    const std::pair<float, const char*> cases[] = {
        {-60.0f, "-inf dB"},
        {-59.95f, "-inf dB"},
        {-59.9f, "-59.9 dB"},
        {0.0f, "0.0 dB"},
        {3.0f, "+3.0 dB"},
        {-12.3f, "-12.3 dB"},
        {12.0f, "+12.0 dB"},
        {-0.04f, "0.0 dB"},
        {0.04f, "0.0 dB"},
    };

    for (const auto& [gainDb, expected] : cases)
        EXPECT_EQ (OutputMeter::formatGain (gainDb), expected) << gainDb;
}

TEST (OutputMeter, FaderIsBoundToOutputGainAndDoubleClickReturnsToZeroDecibels)
{
    QuelfaProcessor processor;
    OutputMeter meter (processor);

    setParameter (processor, "outputgain", -12.3f);
    EXPECT_NEAR (meter.fader.getValue(), -12.3, 1.0e-4);
    EXPECT_EQ (meter.fader.getName(), "Output Gain");

    meter.fader.setValue (3.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (parameterValue (processor, "outputgain"), 3.0f);

    EXPECT_TRUE (meter.fader.isDoubleClickReturnEnabled());
    EXPECT_EQ (meter.fader.getDoubleClickReturnValue(), 0.0);
}

namespace
{
// Both levels are set before the meter is built, so the meter has them when the snapshot is
// painted. Row 18 crosses the left bar and row 31 the right bar.
juce::Colour barColourAt (QuelfaProcessor& processor, float leftLevel, float rightLevel, int x, int channel)
{
    processor.outputLevels[0] = leftLevel;
    processor.outputLevels[1] = rightLevel;
    OutputMeter meter (processor);
    meter.setSize (126, 44);
    const auto image = meter.createComponentSnapshot (meter.getLocalBounds());
    return image.getPixelAt (x, channel == 0 ? 18 : 31);
}
} // namespace

TEST (OutputMeter, BarsFillByLevelAndTurnRedAboveFullScale)
{
    QuelfaProcessor processor;
    setParameter (processor, "outputgain", -60.0f); // thumb out of the way, at the left end

    EXPECT_EQ (barColourAt (processor, 1.0f, 0.0f, 120, 0), Palette::accent);
    EXPECT_EQ (barColourAt (processor, 1.0f, 0.0f, 120, 1), Palette::well);
    // A level of 2.0 in the right channel paints meterOver instead of accent.
    EXPECT_EQ (barColourAt (processor, 0.0f, 2.0f, 120, 1), Palette::meterOver);
    EXPECT_EQ (barColourAt (processor, 0.001f, 0.0f, 60, 0), Palette::well) << "-60 dBFS sits at the left end";
    EXPECT_EQ (barColourAt (processor, 0.0316f, 0.0f, 60, 0), Palette::accent) << "-30 dBFS fills half the bar";
    // At 0.0316, column 66 is past the fill that reaches column 60, so it still shows the empty
    // well.
    EXPECT_EQ (barColourAt (processor, 0.0316f, 0.0f, 66, 0), Palette::well);
}

TEST (OutputMeter, ZeroDecibelTickLiesWhereTheFaderPutsZero)
{
    QuelfaProcessor processor;
    setParameter (processor, "outputgain", -40.0f);
    OutputMeter meter (processor);
    meter.setSize (126, 44);

    const auto image = meter.createComponentSnapshot (meter.getLocalBounds());
    const auto gapRow = 25; // between the two bars

    // Only column 80 in the gap row is painted, so the tick is one pixel wide.
    EXPECT_GT (image.getPixelAt (80, gapRow).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (79, gapRow).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (81, gapRow).getAlpha(), 0);
}
