/*
 * Tests the status line, which the content recomputes on each timer tick from the sidechain and
 * live parameters and the processor's sidechain level and keyed flag. The same ticks enable or
 * disable the lookahead chip and set its label. A click inside the version area, which is measured
 * during painting, toggles the build stamp.
 */
#include "EditorTestHelpers.h"

using namespace editortest;

using StatusLine = ContentTest;

TEST_F (StatusLine, ShowsTheFirstConditionThatApplies)
{
    struct Case
    {
        bool sidechainOn;
        float sidechainLevel;
        bool keyedBySidechain;
        bool live;
        const char* expected;
    };

    // The cases show the order of precedence. With the sidechain on, a level of 0 or 0.0001 gives
    // the silent message even in live mode, and 0.01 does not. If the sidechain is audible and
    // keying the gate, the triggered message wins. Otherwise the text falls through to the live or
    // full-precision line.
    const Case cases[] = {
        {false, 0.0f, false, false, "FULL PRECISION  |  21 ms LATENCY  |  HOST COMPENSATED"},
        {false, 0.0f, false, true, "LIVE  |  ZERO LATENCY  |  TIME DOMAIN ONLY"},
        {true, 0.0f, false, false, "SIDECHAIN ON BUT SILENT  -  GATE FOLLOWS THIS TRACK"},
        {true, 0.0001f, false, true, "SIDECHAIN ON BUT SILENT  -  GATE FOLLOWS THIS TRACK"},
        {true, 0.01f, true, true, "GATE TRIGGERED BY SIDECHAIN"},
        {true, 0.01f, false, false, "FULL PRECISION  |  21 ms LATENCY  |  HOST COMPENSATED"},
        {true, 0.01f, false, true, "LIVE  |  ZERO LATENCY  |  TIME DOMAIN ONLY"},
    };

    EXPECT_TRUE (content->statusText.isEmpty()) << "blank until the first tick";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        setParameter (processor, "sidechain", c.sidechainOn ? 1.0f : 0.0f);
        setParameter (processor, "live", c.live ? 1.0f : 0.0f);
        // These processor fields are set directly and read on the next tick.
        processor.sidechainLevel = c.sidechainLevel;
        processor.gateKeyedBySidechain = c.keyedBySidechain;

        content->timerCallback();

        EXPECT_EQ (content->statusText, c.expected);
    }
}

TEST_F (StatusLine, LiveModeDisablesLookaheadAndSaysWhy)
{
    content->timerCallback();
    EXPECT_TRUE (content->lookaheadChip.isEnabled());
    EXPECT_EQ (content->lookaheadLabel.getText(), "6.0 ms") << "snare top at the 48 kHz assumed before preparation";

    // With lookahead at 0 the label reads "0.0 ms".
    setParameter (processor, "gatelookahead", 0.0f);
    content->timerCallback();
    EXPECT_EQ (content->lookaheadLabel.getText(), "0.0 ms");

    // Live mode disables the chip and replaces the figure with the reason.
    setParameter (processor, "live", 1.0f);
    content->timerCallback();
    EXPECT_FALSE (content->lookaheadChip.isEnabled());
    EXPECT_EQ (content->lookaheadLabel.getText(), "Off in LIVE");
}

TEST_F (StatusLine, ContentBuiltInLiveModeStartsWithLookaheadDisabled)
{
    // Built in live mode, the chip starts disabled but the label shows "0.0 ms" rather than the
    // live text until a tick runs.
    setParameter (processor, "live", 1.0f);
    buildContent();

    EXPECT_FALSE (content->lookaheadChip.isEnabled());
    EXPECT_EQ (content->lookaheadLabel.getText(), "0.0 ms");
}

TEST_F (StatusLine, ClickOnTheVersionTextTogglesTheBuildStamp)
{
    // Sends a synthesized single-click mouseDown straight to the content at the given point,
    // without hit testing.
    auto clickAt = [this] (float x, float y)
    {
        const auto now = juce::Time::getCurrentTime();
        const juce::Point<float> position (x, y);
        content->mouseDown ({juce::Desktop::getInstance().getMainMouseSource(), position, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, content.get(), content.get(), now, position, now, 1, false});
    };

    clickAt (700.0f, 45.0f);
    EXPECT_FALSE (content->showBuild) << "nothing painted yet, so no version area";

    // A snapshot forces a paint, and painting records versionArea.
    content->createComponentSnapshot (content->getLocalBounds());
    // The right edge 406 + 340 = 746 is 14 pixels inside the 760-wide content, and the area spans
    // y 36 to 58.
    EXPECT_EQ (content->versionArea, juce::Rectangle<float> (406.0f, 36.0f, 340.0f, 22.0f));

    clickAt (700.0f, 45.0f);
    EXPECT_TRUE (content->showBuild);
    clickAt (100.0f, 45.0f);
    EXPECT_TRUE (content->showBuild) << "a click elsewhere in the header changes nothing";
    // 745,57 lies just inside the area's bottom-right corner, so this click toggles the stamp off
    // again.
    clickAt (745.0f, 57.0f);
    EXPECT_FALSE (content->showBuild);
}

TEST_F (StatusLine, HeaderMovesRightWithTheOpenPanel)
{
    content->setAdvancedOpen (true);
    content->createComponentSnapshot (content->getLocalBounds());
    // With the panel open the area moves right by the 280-pixel width gain: 406 + 280 = 686.
    EXPECT_EQ (content->versionArea, juce::Rectangle<float> (686.0f, 36.0f, 340.0f, 22.0f));
}
