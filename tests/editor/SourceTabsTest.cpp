/*
 * Tests the four source tabs: their labels, exactly one tab selected and kept in step with the
 * processor's currentSource, and clamping of out-of-range indices. Selecting a tab also rebinds
 * the low-cut and high-cut knobs to that drum's own parameters. The fixture turns tab toggle
 * states into vectors so that a selection compares with one EXPECT_EQ.
 */
#include "EditorTestHelpers.h"

using namespace editortest;

namespace
{
struct SourceTabs : ContentTest
{
    // Toggle states in tab order, ready to compare with onlyTab.
    std::vector<bool> tabStates() const
    {
        std::vector<bool> states;
        for (auto* tab : content->sourceTabs)
            states.push_back (tab->getToggleState());
        return states;
    }

    std::vector<bool> onlyTab (int index) const
    {
        std::vector<bool> states (4, false);
        // index must be 0..3 because the vector has four entries.
        states[(size_t)index] = true;
        return states;
    }
};
} // namespace

TEST_F (SourceTabs, TabsShowTheDrumNamesAndStartOnTheProcessorsSource)
{
    ASSERT_EQ (content->sourceTabs.size(), 4);
    const char* names[] = {"KICK", "SNARE", "SNARE BTM", "TOMS"};

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (content->sourceTabs[i]->getButtonText(), names[i]);
        EXPECT_EQ (content->sourceTabs[i]->sourceIndex, i);
    }

    // A fresh processor starts on source 1, the snare.
    EXPECT_EQ (tabStates(), onlyTab (1));
    EXPECT_EQ (content->currentTab, 1);
    EXPECT_EQ (content->lowCutKnob.getParameterId(), "gatelow_snare");
    EXPECT_EQ (content->highCutKnob.getParameterId(), "gatehigh_snare");
}

TEST_F (SourceTabs, ClickingATabSelectsItsDrumAndRebindsTheDetectorCuts)
{
    const char* lowCuts[] = {"gatelow_kick", "gatelow_snare", "gatelow_bottom", "gatelow_toms"};
    const char* highCuts[] = {"gatehigh_kick", "gatehigh_snare", "gatehigh_bottom", "gatehigh_toms"};

    // The order includes jumps and a repeated 1, so clicking the tab that is already selected must
    // keep it selected.
    for (int i : {0, 3, 2, 1, 1})
    {
        SCOPED_TRACE (i);
        click (*content->sourceTabs[i]);

        EXPECT_EQ (tabStates(), onlyTab (i));
        EXPECT_EQ (processor.currentSource.load(), i);
        EXPECT_EQ (content->currentTab, i);
        EXPECT_EQ (content->lowCutKnob.getParameterId(), lowCuts[i]);
        EXPECT_EQ (content->highCutKnob.getParameterId(), highCuts[i]);
    }
}

TEST_F (SourceTabs, FollowsTheProcessorsSourceWithinOneTick)
{
    // A change made on the processor side shows in the tabs after one tick.
    processor.currentSource = 2;
    content->timerCallback();

    EXPECT_EQ (tabStates(), onlyTab (2));
    EXPECT_EQ (content->lowCutKnob.getParameterId(), "gatelow_bottom");
    EXPECT_EQ (content->highCutKnob.getParameterId(), "gatehigh_bottom");
}

TEST_F (SourceTabs, OutOfRangeIndicesSelectTheNearestTab)
{
    // -5 clamps to the first tab and 9 to the last.
    content->selectSource (-5);
    EXPECT_EQ (tabStates(), onlyTab (0));
    EXPECT_EQ (content->lowCutKnob.getParameterId(), "gatelow_kick");

    content->selectSource (9);
    EXPECT_EQ (tabStates(), onlyTab (3));
    EXPECT_EQ (content->highCutKnob.getParameterId(), "gatehigh_toms");
}

TEST_F (SourceTabs, ProcessorSourceOutOfRangeBindsTheNearestEnd)
{
    // An out-of-range source at build time binds toms, the last drum.
    processor.currentSource = 7;
    buildContent();

    EXPECT_EQ (content->lowCutKnob.getParameterId(), "gatelow_toms");
    EXPECT_EQ (tabStates(), onlyTab (3));
}

TEST_F (SourceTabs, EachDrumKeepsItsOwnDetectorCuts)
{
    click (*content->sourceTabs[0]);
    // The kick's low cut is set to 60, and toms then shows its own value of 70.
    content->lowCutKnob.slider.setValue (60.0, juce::sendNotificationSync);

    click (*content->sourceTabs[3]);
    EXPECT_EQ (content->lowCutKnob.getValueText(), "70 Hz");

    click (*content->sourceTabs[0]);
    EXPECT_EQ (content->lowCutKnob.getValueText(), "60 Hz");
    // Editing the kick left the toms parameter at 70.
    EXPECT_FLOAT_EQ (parameterValue (processor, "gatelow_toms"), 70.0f);
}
