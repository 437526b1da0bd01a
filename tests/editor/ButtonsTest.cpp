// Where the button texts land, read from the pixels that the text adds to the
// same button drawn without one.
#include "Buttons.h"
#include "Palette.h"

#include <gtest/gtest.h>

namespace
{
struct Ink
{
    int left = -1, right = -1;             // the first and last column that the text touches
    int outlineLeft = 0, outlineRight = 0; // the outline's innermost columns, on the middle row
    std::vector<int> height;               // per column: rows from the text's highest to its lowest pixel, 0 where it has none
};

Ink inkOf (juce::Button& button, float scale)
{
    const auto text = button.getButtonText();
    const auto with = button.createComponentSnapshot (button.getLocalBounds(), true, scale);
    button.setButtonText ({});
    const auto without = button.createComponentSnapshot (button.getLocalBounds(), true, scale);
    button.setButtonText (text);

    Ink ink;
    const auto width = with.getWidth(), height = with.getHeight(), middle = height / 2;
    const auto fill = without.getPixelAt (width / 2, middle);

    while (ink.outlineLeft + 1 < width && without.getPixelAt (ink.outlineLeft + 1, middle) != fill)
        ++ink.outlineLeft;
    ink.outlineRight = width - 1;
    while (ink.outlineRight > 0 && without.getPixelAt (ink.outlineRight - 1, middle) != fill)
        --ink.outlineRight;

    ink.height.assign ((size_t) width, 0);

    for (int x = 0; x < width; ++x)
    {
        int top = -1, bottom = -1;

        for (int y = 0; y < height; ++y)
            if (with.getPixelAt (x, y) != without.getPixelAt (x, y))
            {
                top = top < 0 ? y : top;
                bottom = y;
            }

        if (top >= 0)
        {
            ink.height[(size_t) x] = bottom - top + 1;
            ink.left = ink.left < 0 ? x : ink.left;
            ink.right = x;
        }
    }

    return ink;
}
} // namespace

TEST (Buttons, AChipLabelThatFillsTheChipStaysClearOfTheOutline)
{
    for (const auto scale : { 1.0f, 1.5f })
    {
        // The right column's chip and its longest label.
        ToggleChip chip ("LISTEN REMOVED");
        chip.setBounds (0, 0, 126, 48);
        const auto ink = inkOf (chip, scale);

        ASSERT_GE (ink.left, 0) << "scale " << scale;
        EXPECT_GE (ink.left - ink.outlineLeft, 3.0f * scale) << "scale " << scale;
        EXPECT_GE (ink.outlineRight - ink.right, 3.0f * scale) << "scale " << scale;
    }
}

TEST (Buttons, ABarButtonCutsALongTextShortWithAnEllipsisAndDoesNotNarrowIt)
{
    // Upright strokes, so their spacing shows the letters' width.
    const auto text = juce::String ("l ").repeatedString ("l ", 60);
    const auto unnarrowedSpacing = makeUiFont (12.0f).getStringWidthFloat ("l ");

    for (const auto scale : { 1.0f, 1.5f })
    {
        // About the preset-name button's size.
        BarButton button (text, false);
        button.setBounds (0, 0, 200, 26);
        const auto ink = inkOf (button, scale);

        ASSERT_GE (ink.left, 0) << "scale " << scale;
        EXPECT_GE (ink.left - ink.outlineLeft, 2.0f * scale) << "scale " << scale;
        EXPECT_GE (ink.outlineRight - ink.right, 2.0f * scale) << "scale " << scale;

        const auto tallest = *std::max_element (ink.height.begin(), ink.height.end());
        std::vector<int> strokes;

        for (int x = ink.left; x <= ink.right; ++x)
            if (ink.height[(size_t) x] > tallest / 2 && ink.height[(size_t) x - 1] <= tallest / 2)
                strokes.push_back (x);

        ASSERT_GE (strokes.size(), 10u) << "scale " << scale;
        const auto spacing = (float) (strokes.back() - strokes.front()) / (float) (strokes.size() - 1);
        EXPECT_NEAR (spacing, unnarrowedSpacing * scale, 0.05f * unnarrowedSpacing * scale) << "scale " << scale;

        // The ellipsis: only low dots after the last stroke.
        EXPECT_GT (ink.right - strokes.back(), 4.0f * scale) << "scale " << scale;
        EXPECT_LE (ink.height[(size_t) ink.right], tallest / 3) << "scale " << scale;
    }
}
