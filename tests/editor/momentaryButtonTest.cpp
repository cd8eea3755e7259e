/*
 * Checks a button whose click sends a pulse: the parameter goes to 1 on the click and back to 0
 * later, through the message loop. The tests click with synthetic mouse events, run the message
 * loop for the delayed reset, and then compare the parameter, the gesture counts, the undo steps
 * and the painted colour. Rise and fall are separate gestures and separate undo steps, so a
 * finished pulse counts two of each.
 */
#include "editor/momentaryButton.h"

#include "editor/MyColours.h"
#include "tests/support/GuiTestHelpers.h"
#include "tests/support/TestProcessor.h"

#include <gtest/gtest.h>

namespace
{
class MomentaryButtonTest : public testing::Test
{
protected:
    float valueOf (const char* id) { return processor.parameter (id).getValue(); }

    // Flushes first, so that a parameter change still on its way to the tree is included in the
    // count.
    int undoSteps()
    {
        processor.flushParametersToTree();
        return processor.numUndoTransactions();
    }

    std::unique_ptr<momentaryButton> makeButton (int width = 25, int height = 25)
    {
        auto button = std::make_unique<momentaryButton> (processor.parameter ("buff_clear"), &processor.undoManager);
        button->setSize (width, height);
        return button;
    }

    static void click (momentaryButton& button)
    {
        button.mouseDown (GuiTest::mouseEvent (button, {5.0f, 5.0f}));
        button.mouseUp (GuiTest::mouseEvent (button, {5.0f, 5.0f}));
    }

    /** Runs the message loop until a call scheduled now, a little later than the
        pulse, has run: by then every reset scheduled before it has run too. */
    static void waitPastThePulse()
    {
        // Shared with the callback, because the assertion below can leave this function before the
        // callback has run; a reference to a local variable would then dangle.
        auto done = std::make_shared<bool> (false);
        juce::Timer::callAfterDelay (momentaryButton::pulseMs + 40, [done]
                                     { *done = true; });
        ASSERT_TRUE (GuiTest::dispatchMessagesUntil ([done]
                                                     { return *done; }));
    }

    TestProcessor processor;
};

// The ring of the recycling image, which the icon fills out to the button's edge.
juce::Colour ringColour (momentaryButton& button)
{
    // Meant for a large button: at 200 pixels, row 3 lies about 8 units into the 512-unit icon,
    // but at 25 pixels it would lie about 61 units in.
    return GuiTest::paintToImage (button).getPixelAt (button.getWidth() / 2, 3);
}
} // namespace

TEST_F (MomentaryButtonTest, FitsTheIconToTheWholeButtonAndPointsWithAHand)
{
    const auto button = makeButton (25, 25);

    EXPECT_EQ (button->iconArea, juce::Rectangle<float> (0.0f, 0.0f, 25.0f, 25.0f));
    const auto bounds = button->iconPath.getBounds();
    // The height decides the scale here, 25 / 512. The width is not compared, only the centring.
    EXPECT_NEAR (bounds.getHeight(), 25.0f, 0.01f);
    EXPECT_NEAR (bounds.getCentreX(), 12.5f, 0.05f);
    EXPECT_NEAR (bounds.getCentreY(), 12.5f, 0.05f);

    EXPECT_TRUE (button->getMouseCursor() == juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    EXPECT_TRUE (button->getWantsKeyboardFocus());
    EXPECT_FALSE (button->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
}

TEST_F (MomentaryButtonTest, AButtonWithoutAreaKeepsItsIconUntransformed)
{
    const auto untransformed = makeButton (0, 0)->iconPath.getBounds();
    EXPECT_NEAR (untransformed.getHeight(), 512.0f, 0.5f);

    // With one side at 0 there is no usable scale, so the path has to keep the bounds it had
    // before any fitting.
    for (const auto size : {juce::Point<int> (0, 25), juce::Point<int> (25, 0)})
        EXPECT_EQ (makeButton (size.x, size.y)->iconPath.getBounds(), untransformed);
}

TEST_F (MomentaryButtonTest, AClickSendsAPulseOfTwoUndoableChanges)
{
    const auto button = makeButton (200, 200);
    EXPECT_EQ (ringColour (*button), MyColours::midGrey);

    click (*button);
    EXPECT_EQ (valueOf ("buff_clear"), 1.0f);
    EXPECT_EQ (undoSteps(), 1);
    EXPECT_TRUE (button->isOn);
    EXPECT_EQ (ringColour (*button), MyColours::blue);

    // The reset arrives through the message loop, so the value stays at 1 until messages are
    // dispatched.
    ASSERT_TRUE (GuiTest::dispatchMessagesUntil ([this]
                                                 { return valueOf ("buff_clear") == 0.0f; }));
    EXPECT_FALSE (button->isOn);
    EXPECT_EQ (ringColour (*button), MyColours::midGrey);
    EXPECT_EQ (processor.gestures.numBegins, 2);
    EXPECT_EQ (processor.gestures.numEnds, 2);
    EXPECT_EQ (undoSteps(), 2);
}

TEST_F (MomentaryButtonTest, ASecondClickDuringThePulseChangesNothingMore)
{
    const auto button = makeButton();

    click (*button);
    click (*button);
    EXPECT_EQ (processor.gestures.numBegins, 1);
    EXPECT_EQ (undoSteps(), 1);

    // Waiting only for the value 0 could end before a reset scheduled by the second click; this
    // wait covers that one as well.
    waitPastThePulse();
    EXPECT_EQ (valueOf ("buff_clear"), 0.0f);
    EXPECT_EQ (processor.gestures.numBegins, 2);
    EXPECT_EQ (undoSteps(), 2);
}

TEST_F (MomentaryButtonTest, DestroyingTheButtonDuringThePulseEndsThePulseAtOnce)
{
    auto button = makeButton();
    click (*button);
    click (*button);
    EXPECT_EQ (undoSteps(), 1);
    // Read together with the check below: no messages are dispatched in between, so the destructor
    // itself has to bring the value back to 0, as an undo step of its own.
    button.reset();

    // The parameter is back at 0, so the next button's click pulses again.
    EXPECT_EQ (valueOf ("buff_clear"), 0.0f);
    EXPECT_EQ (undoSteps(), 2);

    // The resets still scheduled find no button and do nothing.
    waitPastThePulse();
    EXPECT_EQ (valueOf ("buff_clear"), 0.0f);
    EXPECT_EQ (processor.gestures.numBegins, 2);
    EXPECT_EQ (undoSteps(), 2);

    // Shows that a new button on the same parameter starts from a clean state and completes a
    // pulse of its own.
    const auto nextButton = makeButton();
    click (*nextButton);
    EXPECT_EQ (valueOf ("buff_clear"), 1.0f);
    waitPastThePulse();
    EXPECT_EQ (valueOf ("buff_clear"), 0.0f);
}
