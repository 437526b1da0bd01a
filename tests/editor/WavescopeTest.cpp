/*
 * Renders the threshold scope into snapshots and reads pixel colours at known coordinates, which
 * checks the dB scale, the threshold line and the columns drawn from the processor's scope ring.
 * At a height of 200 the plot spans rows 40 (0 dB) to 190 (-72 dB) and starts at x 14. Synthetic
 * mouse events check that a press or drag sets the threshold from its height. GestureRecorder
 * confirms that each event sends one complete begin/end gesture.
 */
#include "EditorTestHelpers.h"

using namespace editortest;

namespace
{
using Scope = quelfa::Wavescope<QuelfaProcessor>;

/** Counts the change gestures and values that the scope sends to a parameter. */
struct GestureRecorder : juce::AudioProcessorParameter::Listener
{
    // The recorder registers in its constructor and removes itself in its destructor, so it must
    // not outlive the parameter it watches.
    explicit GestureRecorder (juce::AudioProcessorParameter& p)
        : parameter (p) { parameter.addListener (this); }
    ~GestureRecorder() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override { ++values; }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter& parameter;
    int begins = 0, ends = 0, values = 0;
};

// Builds a single-click mouse event at x 300 and the given y, with the target as both the event
// component and the originator, so handlers can be called directly.
juce::MouseEvent mouseAt (juce::Component& target, float y)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> position (300.0f, y);
    return {juce::Desktop::getInstance().getMainMouseSource(), position, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now, position, now, 1, false};
}

struct WavescopeTest : ::testing::Test
{
    QuelfaProcessor processor;
    // Declared after processor so that the processor exists when the scope's constructor takes
    // references to it and its parameters.
    Scope scope{processor, processor.parameters};

    void SetUp() override { scope.setSize (732, 200); }

    juce::Image render() { return scope.createComponentSnapshot (scope.getLocalBounds()); }
};
} // namespace

TEST_F (WavescopeTest, ThresholdLineSitsOnTheMinus72To0DecibelScale)
{
    struct Case
    {
        float thresholdDb;
        int lineRow;    // fully inside the 2-pixel line
        int readoutRow; // inside the readout box
    };

    // The plot spans y 40..190; -30 dB lies 42/72 of the way up, at y 102.5.
    for (const auto& c : {Case{-30.0f, 102, 88}, Case{0.0f, 40, 26}, Case{-80.0f, 190, 176}})
    {
        SCOPED_TRACE (c.thresholdDb);
        setParameter (processor, "threshold", c.thresholdDb);
        const auto image = render();

        EXPECT_EQ (image.getPixelAt (300, c.lineRow), Palette::accent);
        EXPECT_EQ (image.getPixelAt (300, c.lineRow - 3), Palette::track);
        EXPECT_EQ (image.getPixelAt (300, c.lineRow + 3), Palette::track);
        EXPECT_EQ (image.getPixelAt (14, c.lineRow), Palette::accent) << "handle on the plot's left edge";
        EXPECT_EQ (image.getPixelAt (575, c.readoutRow), Palette::panel) << "readout box";
    }
}

// With the plot from x 14 to 1037, 100 columns of 2 pixels end at 1038 and begin at 838. At 0 dB
// in and -40 dB kept, the kept bar fills rows 123 to 190 (row 185) and the removed part fills rows
// 40 to 123 (row 60).
TEST_F (WavescopeTest, ColumnsAreRightAlignedUntilTheRingIsFull)
{
    // 1052 wide: a 1024-pixel plot gives every column 2 whole pixels, a bar of 1.
    constexpr int width = 1052, keptRow = 185, removedRow = 60;
    // Every snapshot comes from a newly made scope at the wider size, so the fixture's 732-wide
    // scope plays no part.
    auto renderNewScope = [this]
    {
        Scope fresh (processor, processor.parameters);
        fresh.setSize (width, 200);
        return fresh.createComponentSnapshot (fresh.getLocalBounds());
    };

    for (int i = 0; i < 100; ++i)
        processor.scopeRing.push (1.0f, 0.01f); // 0 dB in, -40 dB kept

    const auto partial = renderNewScope();
    EXPECT_EQ (partial.getPixelAt (1036, keptRow), Palette::kept) << "newest column ends at the plot's right edge";
    EXPECT_EQ (partial.getPixelAt (1036, removedRow), Palette::removed);
    EXPECT_EQ (partial.getPixelAt (1037, keptRow), Palette::track);
    EXPECT_EQ (partial.getPixelAt (838, keptRow), Palette::kept) << "oldest of 100 columns";
    EXPECT_EQ (partial.getPixelAt (836, keptRow), Palette::track) << "the older part of the plot stays empty";

    // With 700 pushes in all, every one of the plot's 1024 / 2 = 512 columns is filled.
    for (int i = 0; i < 600; ++i)
        processor.scopeRing.push (1.0f, 0.01f);

    const auto full = renderNewScope();
    EXPECT_EQ (full.getPixelAt (14, keptRow), Palette::kept) << "a full ring starts at the plot's left edge";
    EXPECT_EQ (full.getPixelAt (13, keptRow), Palette::track);
}

// 716 lies near the plot's right edge at width 732, where the newest column would be drawn. Row
// 102 shows that the threshold line at -30 dB is still drawn.
TEST_F (WavescopeTest, EmptyRingDrawsNoColumns)
{
    const auto image = render();
    EXPECT_EQ (image.getPixelAt (716, 185), Palette::track);
    EXPECT_EQ (image.getPixelAt (300, 102), Palette::accent);
}

// Worked example: y 115 is (190 - 115) / 150 = 0.5 of the way up, giving -0.5 * 72 = -36 dB.
// Presses above or below the plot clamp to 0 and -72 dB.
TEST_F (WavescopeTest, MouseSetsTheThresholdFromItsHeightOneGesturePerEvent)
{
    GestureRecorder recorder (parameter (processor, "threshold"));

    const std::pair<float, float> cases[] = {
        {10.0f, 0.0f},    // above the plot
        {40.0f, 0.0f},    // plot top
        {115.0f, -36.0f}, // middle of the plot
        {190.0f, -72.0f}, // plot bottom
        {199.0f, -72.0f}, // below the plot: never below -72
    };

    for (const auto& [y, expectedDb] : cases)
    {
        scope.mouseDown (mouseAt (scope, y));
        EXPECT_NEAR (parameterValue (processor, "threshold"), expectedDb, 1.0e-4) << y;
    }

    EXPECT_EQ (recorder.begins, 5);
    EXPECT_EQ (recorder.ends, 5);

    // Each drag event is also its own gesture, so three drags add three begins and three ends to
    // the five presses.
    for (auto y : {100.0f, 110.0f, 120.0f})
        scope.mouseDrag (mouseAt (scope, y));

    EXPECT_EQ (recorder.begins, 8);
    EXPECT_EQ (recorder.ends, 8);
}

TEST_F (WavescopeTest, TooLowAScopeIgnoresTheMouse)
{
    GestureRecorder recorder (parameter (processor, "threshold"));
    // At a height of 200 the plot leaves 40 rows above it and 10 below, so a height of 50 leaves
    // the plot no rows to map a height onto.
    scope.setSize (732, 50);

    scope.mouseDown (mouseAt (scope, 10.0f));

    EXPECT_EQ (recorder.begins, 0);
    // -30 is the threshold's starting value, so an unchanged value shows that the press was
    // ignored.
    EXPECT_FLOAT_EQ (parameterValue (processor, "threshold"), -30.0f);
}

TEST_F (WavescopeTest, ShowsAnUpDownCursorEverywhere)
{
    EXPECT_EQ (scope.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor));
}
