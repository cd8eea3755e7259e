/*
 * Checks the strip that shows where eight voices read in the loop buffer, by painting it and
 * examining pixels. A test writes a voice's position and window level into the processor, and the
 * strip picks them up at its next paint. The fixture first parks all eight voices beyond the right
 * edge, so that whatever colour appears comes from the voices a test has moved. Positions become
 * columns on a strip 580 pixels wide, and levels become the opacity of the line.
 */
#include "editor/ReadIndices.h"

#include "plugin/PluginProcessor.h"
#include "tests/support/GuiTestHelpers.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
const juce::Colour voiceColours[] = {juce::Colours::red, juce::Colours::blue, juce::Colours::green,
                                     juce::Colours::yellow, juce::Colours::purple, juce::Colours::orange,
                                     juce::Colours::pink, juce::Colours::cyan};

class ReadIndicesTest : public testing::Test
{
protected:
    ReadIndicesTest()
    {
        strip.setSize (580, 15);

        // Park every voice on the last column, out of sight, fully opaque.
        for (size_t voice = 0; voice < 8; ++voice)
            setVoice (voice, (float) processor.loopBufferLength, 1.0f);
    }

    void setVoice (size_t voice, float position, float window)
    {
        processor.readIndex[voice].store (position);
        processor.readWindow[voice].store (window);
    }

    /** The columns of the strip that hold any colour. */
    juce::Array<int> paintedColumns()
    {
        const auto image = GuiTest::paintToImage (strip);
        juce::Array<int> columns;

        // One row is enough to find a line, since lines span the full height. A line whose alpha
        // rounds to 0 is not found, so the voice under test needs a visible level.
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, image.getHeight() / 2).getAlpha() != 0)
                columns.add (x);

        return columns;
    }

    // Must stay declared before the strip, which is constructed from it and has to be destroyed
    // first.
    PluginProcessor processor;
    ReadIndices strip{processor};
};
} // namespace

TEST_F (ReadIndicesTest, TheLoopBufferHasTheLengthThePositionsAreGivenIn)
{
    ASSERT_EQ (processor.loopBufferLength, 220500);
    EXPECT_TRUE (paintedColumns().isEmpty());
}

TEST_F (ReadIndicesTest, EachVoiceIsAOnePixelLineInItsOwnColourOverTheFullHeight)
{
    // The extra sample moves each position just past the left edge of its column, about 0.003 of a
    // pixel, so that float rounding cannot drop it into the column before.
    for (size_t voice = 0; voice < 8; ++voice)
        setVoice (voice, 220499.0f * (float) (10 + 50 * voice) / 580.0f + 1.0f, 1.0f);

    const auto image = GuiTest::paintToImage (strip);

    for (size_t voice = 0; voice < 8; ++voice)
    {
        SCOPED_TRACE ("voice " + juce::String (voice + 1));
        const auto x = 10 + 50 * (int) voice;
        for (int y = 0; y < 15; ++y)
            EXPECT_EQ (image.getPixelAt (x, y), voiceColours[voice]);
        EXPECT_EQ (image.getPixelAt (x - 1, 7).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (x + 1, 7).getAlpha(), 0);
    }
}

TEST_F (ReadIndicesTest, PositionsArePlacedAlongTheStripAndLimitedToTheBuffer)
{
    struct Case
    {
        float position;
        juce::Array<int> columns;
    };
    // A column is the position limited to 0..220499, times 580 / 220499, with the fraction
    // dropped: 220498 gives 579.997 and so column 579.
    const Case cases[] = {
        {110250.0f, {290}}, // half of the buffer
        {0.0f, {0}},
        {-500.0f, {0}},
        {220498.0f, {579}},
        {220499.0f, {}}, // the last sample lands on x = 580, just past the strip
        {1.0e9f, {}},
        {std::numeric_limits<float>::infinity(), {}},
        {-std::numeric_limits<float>::infinity(), {0}},
        {std::numeric_limits<float>::quiet_NaN(), {}}, // not drawn at all
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("position " + juce::String (c.position));
        setVoice (0, c.position, 1.0f);
        EXPECT_EQ (paintedColumns(), c.columns);
    }
}

TEST_F (ReadIndicesTest, OpacityFollowsTheWindowLevelAndASilentVoiceStaysFaintlyVisible)
{
    struct Case
    {
        float window;
        int alpha;
    };
    // The level is limited to 1 and scaled to 255, so 0.5 gives 127.5 and rounds to 128. Levels
    // below a threshold, which lies above 0.0009 and no higher than 0.001, count as silent and get
    // 0.01 x 255 = 2.55, rounded to 3.
    const Case cases[] = {
        {1.0f, 255},
        {2.0f, 255},
        {0.5f, 128},
        {0.001f, 0}, // 0.001 x 255 rounds to 0
        {0.0f, 3},   // silent: alpha 0.01
        {0.0009f, 3},
        {-1.0f, 3},
        {std::numeric_limits<float>::quiet_NaN(), 3},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("window " + juce::String (c.window));
        setVoice (2, 110250.0f, c.window);
        EXPECT_EQ (GuiTest::paintToImage (strip).getPixelAt (290, 7).getAlpha(), c.alpha);
    }
}

TEST_F (ReadIndicesTest, TheLastVoiceLiesOnTopWhereLinesMeet)
{
    setVoice (0, 110250.0f, 1.0f);
    setVoice (7, 110250.0f, 1.0f);
    EXPECT_EQ (GuiTest::paintToImage (strip).getPixelAt (290, 7), juce::Colours::cyan);
}

TEST_F (ReadIndicesTest, AStripOfNoHeightDrawsNothing)
{
    setVoice (0, 110250.0f, 1.0f);
    strip.setSize (580, 0);

    // The image is one row high, because a strip without height has no pixels of its own to
    // inspect. It starts out transparent, so any alpha at column 290 would come from paint.
    juce::Image image (juce::Image::ARGB, 580, 1, true);
    juce::Graphics g (image);
    strip.paint (g);
    EXPECT_EQ (image.getPixelAt (290, 0).getAlpha(), 0);
}
