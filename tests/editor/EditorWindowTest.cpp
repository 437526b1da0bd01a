/*
 * Tests that the editor window takes its size and resize limits from the processor's stored scale
 * and panel flag, and scales its fixed-size content by the window width. They also check that it
 * keeps a corner grip on top, reopens at the last scale, and ignores answers from the save dialog
 * or preset menu that arrive after it is destroyed. Each test builds its own processor and editor,
 * so state passes from one editor to the next only through processor fields such as guiScale and
 * gateExpanded.
 */
#include "EditorTestHelpers.h"

using namespace editortest;

namespace
{
// One expected window per stored scale and panel state. The size is the base content (760x714
// closed, 1040x714 open) times the scale, e.g. 1.5 × 760 = 1140 and 1.5 × 714 = 1071. The limits
// are the base times 0.8 and 1.6 rounded down (714 × 0.8 = 571.2 → 571), so they do not change
// with the scale.
struct WindowCase
{
    float scale;
    bool panelOpen;
    juce::Rectangle<int> size, minimum, maximum;
};

const WindowCase windowCases[] = {
    {1.0f, false, {760, 714}, {608, 571}, {1216, 1142}},
    {1.0f, true, {1040, 714}, {832, 571}, {1664, 1142}},
    {1.5f, false, {1140, 1071}, {608, 571}, {1216, 1142}},
    {1.5f, true, {1560, 1071}, {832, 571}, {1664, 1142}},
};

// Puts the constrainer's minimum width and height into an origin rectangle so that one EXPECT_EQ
// can compare it with a table entry; maximumOf does the same for the maximum.
juce::Rectangle<int> minimumOf (juce::ComponentBoundsConstrainer& c)
{
    return {c.getMinimumWidth(), c.getMinimumHeight()};
}
juce::Rectangle<int> maximumOf (juce::ComponentBoundsConstrainer& c)
{
    return {c.getMaximumWidth(), c.getMaximumHeight()};
}
} // namespace

TEST (EditorWindow, OpensAtTheStoredScaleWithTheLimitsOfThePanelState)
{
    for (const auto& expected : windowCases)
    {
        // Labels a failing iteration, e.g. "1.5 open".
        SCOPED_TRACE (juce::String (expected.scale) + (expected.panelOpen ? " open" : " closed"));
        QuelfaProcessor processor;
        processor.guiScale = expected.scale;
        processor.gateExpanded = expected.panelOpen;
        QuelfaEditor editor (processor);

        EXPECT_EQ (editor.getLocalBounds(), expected.size);
        auto& constrainer = *editor.getConstrainer();
        EXPECT_EQ (minimumOf (constrainer), expected.minimum);
        EXPECT_EQ (maximumOf (constrainer), expected.maximum);
        // The aspect ratio is fixed to the base content of the panel state, whatever the scale.
        EXPECT_DOUBLE_EQ (constrainer.getFixedAspectRatio(), (expected.panelOpen ? 1040.0 : 760.0) / 714.0);
        // Opening at the stored scale must leave that scale unchanged.
        EXPECT_FLOAT_EQ (processor.guiScale.load(), expected.scale);
    }
}

TEST (EditorWindow, OpeningThePanelWidensTheWindowAtTheSameScale)
{
    QuelfaProcessor processor;
    processor.guiScale = 1.5f;
    QuelfaEditor editor (processor);

    // Opening widens the window to 1040 × 1.5 = 1560 while the height stays at 714 × 1.5 = 1071.
    contentOf (editor).setAdvancedOpen (true);
    EXPECT_EQ (editor.getLocalBounds(), juce::Rectangle<int> (1560, 1071));
    EXPECT_EQ (minimumOf (*editor.getConstrainer()), juce::Rectangle<int> (832, 571));

    contentOf (editor).setAdvancedOpen (false);
    EXPECT_EQ (editor.getLocalBounds(), juce::Rectangle<int> (1140, 1071));
}

TEST (EditorWindow, ScalesTheContentByTheWidthAndStoresTheScaleWithinItsLimits)
{
    struct Forced
    {
        int width, height;
        float contentScale, storedScale;
    };

    // 950 / 760 = 1.25 lies within the limits and is stored as is; 2000 / 760 ≈ 2.63 is applied to
    // the content but stored clamped to 1.6; 380 / 760 = 0.5 is stored as 0.8. The content scale
    // follows the width alone, so a height of 900 changes nothing.
    for (const auto& forced : {Forced{950, 714, 1.25f, 1.25f},
                               Forced{2000, 900, 2000.0f / 760.0f, 1.6f},
                               Forced{380, 357, 0.5f, 0.8f}})
    {
        SCOPED_TRACE (forced.width);
        QuelfaProcessor processor;
        QuelfaEditor editor (processor);

        editor.setSize (forced.width, forced.height);

        auto& content = contentOf (editor);
        // The content keeps its logical 760x714 bounds at every size, and only its transform
        // scales it.
        EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (760, 714));
        const auto transform = content.getTransform();
        EXPECT_FLOAT_EQ (transform.mat00, forced.contentScale);
        EXPECT_FLOAT_EQ (transform.mat11, forced.contentScale);
        // No shear and no translation, so the content is scaled about its top-left corner.
        EXPECT_EQ (transform.mat01, 0.0f);
        EXPECT_EQ (transform.mat02, 0.0f);
        EXPECT_EQ (transform.mat12, 0.0f);
        EXPECT_FLOAT_EQ (processor.guiScale.load(), forced.storedScale);
    }
}

TEST (EditorWindow, CornerGripStaysInTheBottomRightCornerAboveTheContent)
{
    QuelfaProcessor processor;
    QuelfaEditor editor (processor);
    // The grip is expected to be the last child, so it is added after the content.
    auto* grip = editor.getChildComponent (editor.getNumChildComponents() - 1);
    ASSERT_NE (dynamic_cast<CornerGrip*> (grip), nullptr);

    for (auto size : {juce::Point<int> (760, 714), juce::Point<int> (1216, 1142), juce::Point<int> (700, 900)})
    {
        editor.setSize (size.x, size.y);
        // The grip is a 16-pixel square flush with the bottom-right corner, even at 700x900, which
        // does not keep the aspect ratio.
        EXPECT_EQ (grip->getBounds(), juce::Rectangle<int> (size.x - 16, size.y - 16, 16, 16));
    }

    // Always-on-top keeps the grip above the content, which covers the whole window.
    EXPECT_TRUE (grip->isAlwaysOnTop());
}

TEST (EditorWindow, ReopenedWindowComesBackAtTheLastScale)
{
    QuelfaProcessor processor;
    {
        QuelfaEditor editor (processor);
        // 912 / 760 = 1.2, and 714 × 1.2 = 856.8 rounds to 857; the scale reaches the processor
        // before this editor is destroyed at the end of the scope.
        editor.setSize (912, 857);
    }

    QuelfaEditor reopened (processor);
    EXPECT_EQ (reopened.getLocalBounds(), juce::Rectangle<int> (912, 857));
}

TEST (EditorWindow, ProcessorCreatesThisEditor)
{
    QuelfaProcessor processor;
    // createEditor hands ownership to the caller, so a unique_ptr holds the result.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    EXPECT_NE (dynamic_cast<QuelfaEditor*> (editor.get()), nullptr);
}

// The dialog's and the menu's answers arrive after the editor has gone.
TEST (EditorWindow, DestroyedWithTheSaveDialogOpenIgnoresTheLateAnswer)
{
    QuelfaProcessor processor;
    // Emptying the preset folder means any save made by a late answer would appear in
    // getPresetNames.
    processor.getPresetFolder().deleteRecursively();
    processor.currentPresetName = "Snare";
    auto editor = std::make_unique<QuelfaEditor> (processor);

    contentOf (*editor).showSavePresetDialog();
    ASSERT_NE (contentOf (*editor).saveDialog, nullptr);
    ASSERT_TRUE (contentOf (*editor).saveDialog->isCurrentlyModal());

    // The editor is destroyed while the dialog is still modal, and the pumped messages let the
    // dialog's asynchronous answer arrive afterwards.
    editor.reset();
    pumpMessages (100);

    // After the late answer nothing is left modal, the name is unchanged and no preset was
    // written.
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_EQ (processor.currentPresetName, "Snare");
    EXPECT_TRUE (processor.getPresetNames().isEmpty());
}

TEST (EditorWindow, DestroyedWithThePresetMenuOpenIgnoresTheLateAnswer)
{
    QuelfaProcessor processor;
    auto editor = std::make_unique<QuelfaEditor> (processor);
    // The popup menu needs the editor on the desktop before it can show.
    editor->addToDesktop (0);
    editor->setVisible (true);

    contentOf (*editor).showPresetMenu();
    pumpMessages (50);
    editor.reset();
    // Dismissing the menu after the editor is gone delivers its answer late, and the preset name
    // must stay at its starting "Default".
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages (100);

    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_EQ (processor.currentPresetName, "Default");
}
