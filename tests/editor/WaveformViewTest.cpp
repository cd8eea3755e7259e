/*
 * Checks the view that condenses a stream of samples into columns, each the range from lowest to
 * highest sample of one block. The fixture uses four columns of three samples, so twelve samples
 * fill the view. Tests push samples and read the columns back, the oldest at index 0; a block
 * shows up only once its third sample has arrived.
 */
#include "editor/WaveformView.h"

#include "tests/support/GuiTestHelpers.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
class WaveformViewTest : public testing::Test
{
protected:
    WaveformViewTest()
    {
        view.setBufferSize (4);
        view.setSamplesPerBlock (3);
    }

    void push (std::initializer_list<float> samples) { view.pushSamples (samples.begin(), (int) samples.size()); }

    WaveformView view;
};
} // namespace

TEST_F (WaveformViewTest, EachColumnHoldsTheLowestAndHighestSampleOfItsBlockNewestAtTheRight)
{
    push ({0.1f, -0.2f, 0.3f, 0.5f, 0.4f, 0.6f});

    EXPECT_EQ (view.getColumn (0), juce::Range<float>());
    EXPECT_EQ (view.getColumn (1), juce::Range<float>());
    EXPECT_EQ (view.getColumn (2), juce::Range<float> (-0.2f, 0.3f));
    EXPECT_EQ (view.getColumn (3), juce::Range<float> (0.4f, 0.6f));
    EXPECT_EQ (view.getColumn (4), juce::Range<float>()); // outside: empty
}

TEST_F (WaveformViewTest, AFullBufferOfSamplesRenewsEveryColumnInOrder)
{
    // Eight samples close two blocks and leave 3, 3 waiting; the first sample of the next push
    // completes that block, so block borders do not depend on how pushes are divided.
    push ({1, 1, 1, 2, 2, 2, 3, 3}); // the last block stays open
    push ({3, 4, 4, 4});

    // Twelve samples have filled all four columns; oldest at the left.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (view.getColumn (i), juce::Range<float> ((float) i + 1, (float) i + 1)) << i;

    push ({-1, -1, -1, -2, -2, -2, -3, -3, -3, -4, -4, -4});
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (view.getColumn (i), juce::Range<float> ((float) -i - 1, (float) -i - 1)) << i;
}

TEST_F (WaveformViewTest, SamplesThatAreNotFiniteCountAsSilence)
{
    // The NaN and the infinity each enter the block as 0, which is why its lowest value is 0 and
    // not 0.5.
    push ({std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.5f});
    EXPECT_EQ (view.getColumn (3), juce::Range<float> (0.0f, 0.5f));
}

TEST_F (WaveformViewTest, ClearEmptiesTheColumnsAndAnOpenBlock)
{
    // The fourth sample opens a second block. If clear kept it, the next block would be 0.9, 0.1,
    // 0.2 and its highest value 0.9.
    push ({0.5f, 0.5f, 0.5f, 0.9f});
    view.clear();
    push ({0.1f, 0.2f, 0.1f});

    EXPECT_EQ (view.getColumn (3), juce::Range<float> (0.1f, 0.2f));
    EXPECT_EQ (view.getColumn (2), juce::Range<float>());
}

TEST_F (WaveformViewTest, PaintsTheOutlineOverTheBackgroundAndRepaintsOnItsOwnTimer)
{
    view.setColours (juce::Colours::black, juce::Colours::white);
    view.setSize (40, 20);

    // Full scale in the left half, silence in the right half.
    push ({-1, 1, 0, -1, 1, 0, 0, 0, 0, 0, 0, 0});
    const auto image = GuiTest::paintToImage (view);

    // Four columns over 40 pixels take 10 each, so x = 5 lies in the first, full-scale column and
    // x = 35 in the last, silent one. Rows 2 and 17 are near the top and bottom, where silence
    // does not reach.
    EXPECT_EQ (image.getPixelAt (5, 2), juce::Colours::white);
    EXPECT_EQ (image.getPixelAt (5, 17), juce::Colours::white);
    EXPECT_EQ (image.getPixelAt (35, 2), juce::Colours::black);
    EXPECT_EQ (image.getPixelAt (35, 17), juce::Colours::black);

    EXPECT_TRUE (view.isTimerRunning());
    EXPECT_EQ (view.getTimerInterval(), 1000 / WaveformView::defaultRepaintRateHz);
}
