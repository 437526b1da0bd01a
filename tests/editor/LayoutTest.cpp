#include "EditorTestHelpers.h"

using namespace editortest;

namespace
{
struct Placement
{
    const char* control;
    std::function<juce::Component&(QuelfaContent&)> find;
    juce::Rectangle<int> closed, open;
    bool inPanelWhenOpen;
};

juce::Component& tab (QuelfaContent& c, int i)
{
    return *c.sourceTabs[i];
}

const std::vector<Placement> placements = {
    {"bypassButton", [] (QuelfaContent& c) -> juce::Component&
     { return c.bypassButton; },
     {14, 68, 62, 26},
     {294, 68, 62, 26},
     false},
    {"slotAButton", [] (QuelfaContent& c) -> juce::Component&
     { return c.slotAButton; },
     {82, 68, 28, 26},
     {362, 68, 28, 26},
     false},
    {"slotBButton", [] (QuelfaContent& c) -> juce::Component&
     { return c.slotBButton; },
     {116, 68, 28, 26},
     {396, 68, 28, 26},
     false},
    {"copyButton", [] (QuelfaContent& c) -> juce::Component&
     { return c.copyButton; },
     {150, 68, 54, 26},
     {430, 68, 54, 26},
     false},
    {"presetButton", [] (QuelfaContent& c) -> juce::Component&
     { return c.presetButton; },
     {218, 68, 362, 26},
     {498, 68, 362, 26},
     false},
    {"saveButton", [] (QuelfaContent& c) -> juce::Component&
     { return c.saveButton; },
     {586, 68, 54, 26},
     {866, 68, 54, 26},
     false},
    {"undoButton", [] (QuelfaContent& c) -> juce::Component&
     { return c.undoButton; },
     {648, 68, 46, 26},
     {928, 68, 46, 26},
     false},
    {"redoButton", [] (QuelfaContent& c) -> juce::Component&
     { return c.redoButton; },
     {700, 68, 46, 26},
     {980, 68, 46, 26},
     false},
    {"tab 1", [] (QuelfaContent& c) -> juce::Component&
     { return tab (c, 0); },
     {14, 108, 177, 56},
     {294, 108, 177, 56},
     false},
    {"tab 2", [] (QuelfaContent& c) -> juce::Component&
     { return tab (c, 1); },
     {199, 108, 177, 56},
     {479, 108, 177, 56},
     false},
    {"tab 3", [] (QuelfaContent& c) -> juce::Component&
     { return tab (c, 2); },
     {384, 108, 177, 56},
     {664, 108, 177, 56},
     false},
    {"tab 4", [] (QuelfaContent& c) -> juce::Component&
     { return tab (c, 3); },
     {569, 108, 177, 56},
     {849, 108, 177, 56},
     false},
    {"scope", [] (QuelfaContent& c) -> juce::Component&
     { return c.scope; },
     {14, 178, 732, 200},
     {294, 178, 732, 200},
     false},
    {"deBleedKnob", [] (QuelfaContent& c) -> juce::Component&
     { return c.deBleedKnob; },
     {178, 404, 404, 284},
     {458, 404, 404, 284},
     false},
    {"reductionKnob", [] (QuelfaContent& c) -> juce::Component&
     { return c.reductionKnob; },
     {26, 404, 126, 88},
     {12, 62, 110, 147},
     true},
    {"sustainKnob", [] (QuelfaContent& c) -> juce::Component&
     { return c.sustainKnob; },
     {26, 502, 126, 88},
     {130, 62, 110, 147},
     true},
    {"punchKnob", [] (QuelfaContent& c) -> juce::Component&
     { return c.punchKnob; },
     {26, 600, 126, 88},
     {306, 446, 126, 200},
     false},
    {"expandButton", [] (QuelfaContent& c) -> juce::Component&
     { return c.expandButton; },
     {94, 405, 58, 18},
     {186, 26, 68, 22},
     false},
    {"liveChip", [] (QuelfaContent& c) -> juce::Component&
     { return c.liveChip; },
     {608, 404, 126, 48},
     {888, 404, 126, 48},
     false},
    {"listenRemovedChip", [] (QuelfaContent& c) -> juce::Component&
     { return c.listenRemovedChip; },
     {608, 462, 126, 48},
     {888, 462, 126, 48},
     false},
    {"ghostNotesChip", [] (QuelfaContent& c) -> juce::Component&
     { return c.ghostNotesChip; },
     {608, 520, 126, 48},
     {888, 520, 126, 48},
     false},
    {"sidechainChip", [] (QuelfaContent& c) -> juce::Component&
     { return c.sidechainChip; },
     {608, 578, 126, 48},
     {888, 578, 126, 48},
     false},
    {"outputMeter", [] (QuelfaContent& c) -> juce::Component&
     { return c.outputMeter; },
     {608, 648, 126, 44},
     {888, 648, 126, 44},
     false},
};

// Controls that live in the advanced panel only; they are placed only while it is open.
const std::vector<Placement> panelPlacements = {
    {"advancedPanel", [] (QuelfaContent& c) -> juce::Component&
     { return c.advancedPanel; },
     {},
     {14, 14, 252, 686},
     false},
    {"attackKnob", [] (QuelfaContent& c) -> juce::Component&
     { return c.attackKnob; },
     {},
     {12, 217, 110, 147},
     true},
    {"holdKnob", [] (QuelfaContent& c) -> juce::Component&
     { return c.holdKnob; },
     {},
     {130, 217, 110, 147},
     true},
    {"toleranceKnob", [] (QuelfaContent& c) -> juce::Component&
     { return c.toleranceKnob; },
     {},
     {12, 372, 110, 147},
     true},
    {"lookaheadChip", [] (QuelfaContent& c) -> juce::Component&
     { return c.lookaheadChip; },
     {},
     {130, 413, 110, 42},
     true},
    {"lookaheadLabel", [] (QuelfaContent& c) -> juce::Component&
     { return c.lookaheadLabel; },
     {},
     {130, 459, 110, 42},
     true},
    {"lowCutKnob", [] (QuelfaContent& c) -> juce::Component&
     { return c.lowCutKnob; },
     {},
     {12, 527, 110, 147},
     true},
    {"highCutKnob", [] (QuelfaContent& c) -> juce::Component&
     { return c.highCutKnob; },
     {},
     {130, 527, 110, 147},
     true},
};
} // namespace

using ContentLayout = ContentTest;

TEST_F (ContentLayout, ClosedPanelPlacesEveryControlInTheContent)
{
    ASSERT_EQ (content->getBounds(), juce::Rectangle<int> (0, 0, 760, 714));
    EXPECT_FALSE (content->advancedPanel.isVisible());

    for (auto& placement : placements)
    {
        SCOPED_TRACE (placement.control);
        auto& control = placement.find (*content);
        EXPECT_EQ (control.getBounds(), placement.closed);
        EXPECT_EQ (control.getParentComponent(), content.get());
    }
}

TEST_F (ContentLayout, OpenPanelMovesTheMainAreaAndFillsThePanel)
{
    content->setAdvancedOpen (true);
    ASSERT_EQ (content->getBounds(), juce::Rectangle<int> (0, 0, 1040, 714));
    EXPECT_TRUE (content->advancedPanel.isVisible());

    for (const auto* table : {&placements, &panelPlacements})
    {
        for (auto& placement : *table)
        {
            SCOPED_TRACE (placement.control);
            auto& control = placement.find (*content);
            EXPECT_EQ (control.getBounds(), placement.open);
            EXPECT_EQ (control.getParentComponent(), placement.inPanelWhenOpen ? &content->advancedPanel : content.get());
        }
    }
}

TEST_F (ContentLayout, ClosingThePanelRestoresTheBasicLayoutAndLabels)
{
    content->setAdvancedOpen (true);
    content->setAdvancedOpen (false);

    for (auto& placement : placements)
    {
        SCOPED_TRACE (placement.control);
        EXPECT_EQ (placement.find (*content).getBounds(), placement.closed);
    }

    EXPECT_EQ (content->reductionKnob.slider.getName(), "Reduction");
    EXPECT_EQ (content->sustainKnob.slider.getName(), "Sustain");
    EXPECT_EQ (content->expandButton.getButtonText(), "EXPAND");
    EXPECT_EQ (content->reductionKnob.labelRightInset, 60.0f);
    EXPECT_FALSE (processor.gateExpanded.load());
}

TEST_F (ContentLayout, OpeningRelabelsTheMovedKnobsAndKeepsEveryParameter)
{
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
    content->timerCallback();
    EXPECT_TRUE (content->advancedOpen);
    EXPECT_EQ (content->getWidth(), 1040);

    processor.gateExpanded = false;
    content->timerCallback();
    EXPECT_FALSE (content->advancedOpen);
    EXPECT_EQ (content->getWidth(), 760);
}
