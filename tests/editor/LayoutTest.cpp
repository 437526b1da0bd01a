/*
 * Tests the content layout in both panel states by comparing each control's bounds and parent with
 * fixed tables. With the panel closed the content is 760 wide and every control is a direct child.
 * With it open the content is 1040 wide, most of the main area moves 280 pixels to the right, and
 * some knobs are moved into advancedPanel. Opening also relabels the moved knobs and updates the
 * processor's gateExpanded flag, and the content follows that flag on each timer tick.
 */
#include "EditorTestHelpers.h"

using namespace editortest;

namespace
{
// closed and open are the bounds expected in each panel state. For controls with inPanelWhenOpen
// set, the open bounds are relative to advancedPanel, which becomes their parent.
struct Placement
{
    const char* name;
    juce::Component* control;
    juce::Rectangle<int> closed, open;
    bool inPanelWhenOpen = false;
};

// Controls of the main area, placed in both panel states.
std::vector<Placement> mainPlacements (QuelfaContent& c)
{
    // Most controls shift right by exactly the 280-pixel width gain (14 → 294). Reduction and
    // sustain move into the panel, punch drops lower and grows to 200 high, and the expand button
    // moves to the panel's top.
    return {
        {"bypassButton", &c.bypassButton, {14, 68, 62, 26}, {294, 68, 62, 26}},
        {"slotAButton", &c.slotAButton, {82, 68, 28, 26}, {362, 68, 28, 26}},
        {"slotBButton", &c.slotBButton, {116, 68, 28, 26}, {396, 68, 28, 26}},
        {"copyButton", &c.copyButton, {150, 68, 54, 26}, {430, 68, 54, 26}},
        {"presetButton", &c.presetButton, {218, 68, 362, 26}, {498, 68, 362, 26}},
        {"saveButton", &c.saveButton, {586, 68, 54, 26}, {866, 68, 54, 26}},
        {"undoButton", &c.undoButton, {648, 68, 46, 26}, {928, 68, 46, 26}},
        {"redoButton", &c.redoButton, {700, 68, 46, 26}, {980, 68, 46, 26}},
        {"tab 1", c.sourceTabs[0], {14, 108, 177, 56}, {294, 108, 177, 56}},
        {"tab 2", c.sourceTabs[1], {199, 108, 177, 56}, {479, 108, 177, 56}},
        {"tab 3", c.sourceTabs[2], {384, 108, 177, 56}, {664, 108, 177, 56}},
        {"tab 4", c.sourceTabs[3], {569, 108, 177, 56}, {849, 108, 177, 56}},
        {"scope", &c.scope, {14, 178, 732, 200}, {294, 178, 732, 200}},
        {"deBleedKnob", &c.deBleedKnob, {178, 404, 404, 284}, {458, 404, 404, 284}},
        {"reductionKnob", &c.reductionKnob, {26, 404, 126, 88}, {12, 62, 110, 147}, true},
        {"sustainKnob", &c.sustainKnob, {26, 502, 126, 88}, {130, 62, 110, 147}, true},
        {"punchKnob", &c.punchKnob, {26, 600, 126, 88}, {306, 446, 126, 200}},
        {"expandButton", &c.expandButton, {94, 405, 58, 18}, {186, 26, 68, 22}},
        {"liveChip", &c.liveChip, {608, 404, 126, 48}, {888, 404, 126, 48}},
        {"listenRemovedChip", &c.listenRemovedChip, {608, 462, 126, 48}, {888, 462, 126, 48}},
        {"ghostNotesChip", &c.ghostNotesChip, {608, 520, 126, 48}, {888, 520, 126, 48}},
        {"sidechainChip", &c.sidechainChip, {608, 578, 126, 48}, {888, 578, 126, 48}},
        {"outputMeter", &c.outputMeter, {608, 648, 126, 44}, {888, 648, 126, 44}},
    };
}

// The advanced panel and what only it holds; placed only while it is open.
std::vector<Placement> panelPlacements (QuelfaContent& c)
{
    // The closed rectangles are empty because these entries are only checked while the panel is
    // open. The panel itself sits at 14,14 in content coordinates, and the knobs and chip are
    // placed within it.
    return {
        {"advancedPanel", &c.advancedPanel, {}, {14, 14, 252, 686}},
        {"attackKnob", &c.attackKnob, {}, {12, 217, 110, 147}, true},
        {"holdKnob", &c.holdKnob, {}, {130, 217, 110, 147}, true},
        {"toleranceKnob", &c.toleranceKnob, {}, {12, 372, 110, 147}, true},
        {"lookaheadChip", &c.lookaheadChip, {}, {130, 413, 110, 42}, true},
        {"lookaheadLabel", &c.lookaheadLabel, {}, {130, 459, 110, 42}, true},
        {"lowCutKnob", &c.lowCutKnob, {}, {12, 527, 110, 147}, true},
        {"highCutKnob", &c.highCutKnob, {}, {130, 527, 110, 147}, true},
    };
}
} // namespace

using ContentLayout = ContentTest;

TEST_F (ContentLayout, ClosedPanelPlacesEveryControlInTheContent)
{
    // ASSERT stops the test here because every expected rectangle assumes closed content at the
    // origin.
    ASSERT_EQ (content->getBounds(), juce::Rectangle<int> (0, 0, 760, 714));
    EXPECT_FALSE (content->advancedPanel.isVisible());

    for (auto& placement : mainPlacements (*content))
    {
        SCOPED_TRACE (placement.name);
        EXPECT_EQ (placement.control->getBounds(), placement.closed);
        // Closed, every main control is a direct child of the content, including reduction and
        // sustain.
        EXPECT_EQ (placement.control->getParentComponent(), content.get());
    }
}

TEST_F (ContentLayout, OpenPanelMovesTheMainAreaAndFillsThePanel)
{
    content->setAdvancedOpen (true);
    ASSERT_EQ (content->getBounds(), juce::Rectangle<int> (0, 0, 1040, 714));
    EXPECT_TRUE (content->advancedPanel.isVisible());

    auto placements = mainPlacements (*content);
    // Both tables are appended into one list so that a single loop checks every open placement.
    for (auto& inPanel : panelPlacements (*content))
        placements.push_back (inPanel);

    for (auto& placement : placements)
    {
        SCOPED_TRACE (placement.name);
        EXPECT_EQ (placement.control->getBounds(), placement.open);
        // Controls flagged inPanelWhenOpen must be children of the panel; all others stay children
        // of the content.
        EXPECT_EQ (placement.control->getParentComponent(), placement.inPanelWhenOpen ? &content->advancedPanel : content.get());
    }
}

TEST_F (ContentLayout, ClosingThePanelRestoresTheBasicLayoutAndLabels)
{
    content->setAdvancedOpen (true);
    // Opening and then closing checks that the basic layout is restored, not only built.
    content->setAdvancedOpen (false);

    for (auto& placement : mainPlacements (*content))
    {
        SCOPED_TRACE (placement.name);
        EXPECT_EQ (placement.control->getBounds(), placement.closed);
    }

    EXPECT_EQ (content->reductionKnob.slider.getName(), "Reduction");
    EXPECT_EQ (content->sustainKnob.slider.getName(), "Sustain");
    EXPECT_EQ (content->expandButton.getButtonText(), "EXPAND");
    // The basic layout keeps a 60-pixel right inset on the knob label, and opening removes it.
    EXPECT_EQ (content->reductionKnob.labelRightInset, 60.0f);
    // Closing also clears the processor's flag, so a reopened editor starts closed.
    EXPECT_FALSE (processor.gateExpanded.load());
}

TEST_F (ContentLayout, OpeningRelabelsTheMovedKnobsAndKeepsEveryParameter)
{
    // A slot snapshot taken before opening proves that opening changes no parameter.
    const auto before = processor.createSlotState();
    int reports = 0;
    content->onAdvancedPanelChanged = [&reports]
    { ++reports; };

    content->setAdvancedOpen (true);

    EXPECT_EQ (content->reductionKnob.slider.getName(), "Range");
    EXPECT_EQ (content->sustainKnob.slider.getName(), "Release");
    EXPECT_EQ (content->expandButton.getButtonText(), "BASIC");
    EXPECT_EQ (content->reductionKnob.labelRightInset, 0.0f);
    EXPECT_TRUE (processor.gateExpanded.load());
    EXPECT_TRUE (processor.createSlotState().isEquivalentTo (before));

    // Calling again with the same state still fires the callback, so reports reaches 2.
    content->setAdvancedOpen (true);
    EXPECT_EQ (reports, 2) << "re-applying the same state reports again";
}

TEST_F (ContentLayout, ExpandButtonTogglesThePanel)
{
    click (content->expandButton);
    EXPECT_TRUE (content->advancedOpen);
    click (content->expandButton);
    EXPECT_FALSE (content->advancedOpen);
}

TEST_F (ContentLayout, StoredPanelStateBuildsTheContentOpen)
{
    // The flag is set before the content is rebuilt, so the content is built from the processor's
    // stored state.
    processor.gateExpanded = true;
    buildContent();

    EXPECT_TRUE (content->advancedOpen);
    EXPECT_EQ (content->getWidth(), 1040);
    EXPECT_EQ (content->expandButton.getButtonText(), "BASIC");
    EXPECT_EQ (content->reductionKnob.getParentComponent(), &content->advancedPanel);
    EXPECT_EQ (content->sustainKnob.getParentComponent(), &content->advancedPanel);
}

TEST_F (ContentLayout, PanelFollowsTheProcessorFlagWithinOneTick)
{
    processor.gateExpanded = true;
    // A direct timerCallback call stands in for one tick, in which the content picks up
    // gateExpanded in both directions.
    content->timerCallback();
    EXPECT_TRUE (content->advancedOpen);
    EXPECT_EQ (content->getWidth(), 1040);

    processor.gateExpanded = false;
    content->timerCallback();
    EXPECT_FALSE (content->advancedOpen);
    EXPECT_EQ (content->getWidth(), 760);
}
