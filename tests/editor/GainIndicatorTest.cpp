/*
 * Paints the level lamp offscreen and compares single pixels with exact colours, which pins down
 * its level-to-colour mapping, its ellipse geometry and its repaint timer. A test first sets the
 * processor's levels through the fixture, then renders the lamp and samples a pixel. Both lamps
 * are driven from one processor, so each test can set input and output apart and see which lamp
 * reacts.
 */
#include "editor/GainIndicator.h"

#include "plugin/PluginProcessor.h"
#include "tests/support/GuiTestHelpers.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
class GainIndicatorTest : public testing::Test
{
protected:
    /** Makes the processor publish these smoothed levels, as after a block. */
    void publishLevels (float input, float output)
    {
        // Current and target are set together, so no ramp is left and the level is exact as soon
        // as it is set.
        processor.inputLevel.setCurrentAndTargetValue (input);
        processor.outputLevel.setCurrentAndTargetValue (output);
        processor.prepareToPlay (44100.0, 512);
    }

    // Lamps are locals of the test bodies, so they are destroyed before the processor they were
    // built with.
    PluginProcessor processor;
};

juce::Colour centreColour (GainIndicator& lamp)
{
    // The centre lies well inside the ellipse, so edge anti-aliasing cannot tint the sample and
    // exact comparison works.
    return GuiTest::paintToImage (lamp).getPixelAt (lamp.getWidth() / 2, lamp.getHeight() / 2);
}
} // namespace

TEST_F (GainIndicatorTest, ColourRunsFromDarkGreyThroughGreenAndYellowToRed)
{
    GainIndicator lamp (processor, processor.inputLevel, true);
    lamp.setSize (10, 10);

    const auto green = juce::Colours::green;
    const auto yellow = juce::Colours::yellow;
    const auto red = juce::Colours::red;

    struct Case
    {
        float level;
        juce::Colour expected;
    };
    // The cases sit on both sides of each change: grey still holds at 0.0005, green has begun at
    // 0.001, yellow is reached at 0.1259 and red at 1. The upper blend divides by 0.8741, which is
    // 1 - 0.1259, so 0.99 lies about 98.9 % of the way to red. Levels above 1 stay red, and so
    // does NaN.
    const Case cases[] = {
        {0.0f, juce::Colours::darkgrey},
        {0.0005f, juce::Colours::darkgrey},
        {0.001f, green.interpolatedWith (yellow, 0.001f / 0.1259f)}, // under 1 % towards yellow
        {0.063f, green.interpolatedWith (yellow, 0.063f / 0.1259f)}, // about half-way
        {0.1259f, yellow},
        {0.99f, yellow.interpolatedWith (red, (0.99f - 0.1259f) / 0.8741f)},
        {1.0f, red},
        {4.0f, red},
        {std::numeric_limits<float>::quiet_NaN(), red},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("level " + juce::String (c.level));
        publishLevels (c.level, 0.0f);
        EXPECT_EQ (centreColour (lamp), c.expected) << centreColour (lamp).toDisplayString (true);
    }
}

TEST_F (GainIndicatorTest, EachLampShowsItsOwnLevel)
{
    GainIndicator inputLamp (processor, processor.inputLevel, true);
    GainIndicator outputLamp (processor, processor.outputLevel, false);
    inputLamp.setSize (10, 10);
    outputLamp.setSize (10, 10);

    publishLevels (1.0f, 0.0f);
    EXPECT_EQ (centreColour (inputLamp), juce::Colours::red);
    EXPECT_EQ (centreColour (outputLamp), juce::Colours::darkgrey);

    // The lit and dark lamps swap, so a lamp wired to the wrong level fails in at least one half.
    publishLevels (0.0f, 0.1259f);
    EXPECT_EQ (centreColour (inputLamp), juce::Colours::darkgrey);
    EXPECT_EQ (centreColour (outputLamp), juce::Colours::yellow);
}

TEST_F (GainIndicatorTest, FillsAnEllipseInsetByATenthOfTheWidthOnEverySide)
{
    publishLevels (1.0f, 0.0f);
    GainIndicator lamp (processor, processor.inputLevel, true);

    // A 100 x 60 lamp: the ellipse (10, 10, 80, 40), both insets from the width.
    lamp.setSize (100, 60);
    // An inset of a tenth of the height would be 6, putting the ellipse between y = 6 and y = 54;
    // the samples at y = 8 and y = 51 would then be red.
    const auto image = GuiTest::paintToImage (lamp);
    const auto red = juce::Colours::red;
    const auto none = juce::Colours::transparentBlack;
    EXPECT_EQ (image.getPixelAt (50, 30), red);
    EXPECT_EQ (image.getPixelAt (50, 11), red);
    EXPECT_EQ (image.getPixelAt (50, 8), none);
    EXPECT_EQ (image.getPixelAt (50, 48), red);
    EXPECT_EQ (image.getPixelAt (50, 51), none);
    EXPECT_EQ (image.getPixelAt (11, 30), red);
    EXPECT_EQ (image.getPixelAt (8, 30), none);
    EXPECT_EQ (image.getPixelAt (88, 30), red);
    EXPECT_EQ (image.getPixelAt (91, 30), none);

    // The design size, 10 x 10: the ellipse (1, 1, 8, 8).
    lamp.setSize (10, 10);
    const auto small = GuiTest::paintToImage (lamp);
    EXPECT_EQ (small.getPixelAt (5, 5), red);
    for (const auto outside : {juce::Point<int> (0, 5), juce::Point<int> (9, 5), juce::Point<int> (5, 0), juce::Point<int> (5, 9)})
        EXPECT_EQ (small.getPixelAt (outside.x, outside.y), none);

    // Taller than wide: the height inset still follows the width, and nothing is
    // drawn where the insets leave no room.
    lamp.setSize (10, 1);
    // An inset of 1 at top and bottom leaves a height of 1 - 2 = -1.
    EXPECT_EQ (GuiTest::paintToImage (lamp).getPixelAt (5, 0), none);
}

TEST_F (GainIndicatorTest, RepaintsFifteenTimesASecondWithoutAdvancingTheSmoother)
{
    publishLevels (0.5f, 0.0f);
    // Current and target now differ, so a paint or timer tick that stepped a running ramp would
    // change the current value compared below.
    processor.inputLevel.setTargetValue (0.0f);
    GainIndicator lamp (processor, processor.inputLevel, true);
    lamp.setSize (10, 10);

    EXPECT_TRUE (lamp.isTimerRunning());
    // Integer division gives 66 ms.
    EXPECT_EQ (lamp.getTimerInterval(), 1000 / 15);

    const auto before = processor.inputLevel.getCurrentValue();
    (void) GuiTest::paintToImage (lamp);
    lamp.timerCallback();
    EXPECT_EQ (processor.inputLevel.getCurrentValue(), before);
}
