#include "editor/EditorLnf.h"

#include "editor/MyColours.h"
#include "tests/support/GuiTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
juce::Image drawCorner (bool isMouseOver, bool isDragging)
{
    EditorLnf lnf;
    juce::Image image (juce::Image::ARGB, 18, 18, true);
    juce::Graphics g (image);
    lnf.drawCornerResizer (g, 18, 18, isMouseOver, isDragging);
    return image;
}
} // namespace

TEST (EditorLnfTest, DrawsTheResizeCornerAsDiagonalStrokesInTheBottomRight)
{
    const struct
    {
        bool isMouseOver, isDragging;
        juce::Colour expected;
    } cases[] = {{false, false, MyColours::blackGrey},
                 {false, true, MyColours::blackGrey}, // the corner reports a drag as mouse-over
                 {true, false, MyColours::blue},
                 {true, true, MyColours::blue}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.isMouseOver) + juce::String ((int) c.isDragging));
        const auto image = drawCorner (c.isMouseOver, c.isDragging);

        auto numSolid = 0;
        for (int y = 0; y < 18; ++y)
        {
            for (int x = 0; x < 18; ++x)
            {
                const auto pixel = image.getPixelAt (x, y);

                // The first stroke runs along x + y = 19; nothing lies above it.
                if (x + y < 17)
                {
                    EXPECT_EQ (pixel.getAlpha(), 0) << x << ", " << y;
                }

                if (pixel.getAlpha() > 200)
                {
                    ++numSolid;
                    EXPECT_TRUE (GuiTest::coloursMatch (pixel.withAlpha ((juce::uint8) 255), c.expected, 3)) << x << ", " << y;
                }
            }
        }

        EXPECT_GT (numSolid, 20);
    }
}

TEST (EditorLnfTest, StrokesAreSevenHundredthsOfTheCornerThick)
{
    EXPECT_FLOAT_EQ (18.0f * EditorLnf::strokeThicknessRatio, 1.26f);

    // The pair at 0 crosses the diagonal of the corner's own square at (9.5, 9.5)
    // and one thickness further in: two solid runs with a gap of under a pixel.
    const auto image = drawCorner (false, false);
    EXPECT_GT (image.getPixelAt (9, 9).getAlpha(), 200);
    EXPECT_GT (image.getPixelAt (10, 10).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (8, 8).getAlpha(), 0);
}
