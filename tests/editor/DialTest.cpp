/*
 * Drives a dial with made-up mouse and key events and checks the outcome in three places: the
 * dial's own state, the parameter it is bound to, and the gestures and undo steps counted by the
 * test processor. A test that needs a start value sets it first, which also empties the history
 * and the counters, then builds the dial and acts on it. The mouse and arrow key tests call a bare
 * dial; those of typing and focus put it into a headless window and run the message loop by hand,
 * because a value entry is finished through messages.
 */
#include "editor/Dial.h"

#include "editor/MyColours.h"
#include "tests/support/GuiTestHelpers.h"
#include "tests/support/HeadlessWindow.h"
#include "tests/support/TestProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
// Angles run clockwise from 12 o'clock, so the sweep goes from 210 to 510 degrees. It covers 300
// degrees, and its middle, 2 pi, points straight up.
constexpr float startAngle = 7.0f * pi / 6.0f;
constexpr float endAngle = 17.0f * pi / 6.0f;

class DialTest : public testing::Test
{
protected:
    /** Sets a parameter from outside the dial, leaving no undo history behind. */
    void setParameter (const char* id, float value)
    {
        auto& parameter = processor.parameter (id);
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
        // The change has to reach the tree before the history is cleared. Left pending, it would
        // be recorded by the next undoSteps() and counted as the dial's own.
        processor.flushParametersToTree();
        processor.undoManager.clearUndoHistory();
        processor.gestures.numBegins = 0;
        processor.gestures.numEnds = 0;
    }

    // Converts the normalised value back to the parameter's own units, so that 0.25 of mix reads
    // as 25.
    float valueOf (const char* id) { return processor.parameter (id).convertFrom0to1 (processor.parameter (id).getValue()); }

    std::unique_ptr<Dial> makeDial (const char* id, int width = 80, int height = 95)
    {
        auto dial = std::make_unique<Dial> (processor.parameter (id), &processor.undoManager);
        dial->setSize (width, height);
        return dial;
    }

    /** Presses at the dial's centre, drags up by the given pixels in 10-pixel moves
        (down for negative values) and, unless told otherwise, releases. */
    static void drag (Dial& dial, float pixelsUp, juce::ModifierKeys modifiers = {}, bool release = true)
    {
        auto position = dial.getLocalBounds().getCentre().toFloat();
        dial.mouseDown (GuiTest::mouseEvent (dial, position, modifiers));

        // The last move equals what remains, so the loop ends at exactly zero: 25 pixels become
        // moves of 10, 10 and 5. With 0 pixels no mouseDrag is sent at all. When release is false
        // the gesture stays open, and the caller has to send the mouseUp or destroy the dial.
        for (auto remaining = pixelsUp; std::abs (remaining) > 0.0f;)
        {
            const auto move = juce::jlimit (-10.0f, 10.0f, remaining);
            position.y -= move;
            remaining -= move;
            dial.mouseDrag (GuiTest::mouseEvent (dial, position, modifiers));
        }

        if (release)
            dial.mouseUp (GuiTest::mouseEvent (dial, position, modifiers));
    }

    /** Records what the dial changed as the tree's undo history does. */
    int undoSteps()
    {
        // A parameter's change reaches the tree only when it is flushed, so a count taken straight
        // after an action would miss it.
        processor.flushParametersToTree();
        return processor.numUndoTransactions();
    }

    // Each test gets a fresh fixture, so parameters begin at their defaults; tests that set
    // nothing first rely on that, as with mix at 50. A dial refers to the parameter and undo
    // manager in here, and as a local of the test body it is destroyed before them.
    TestProcessor processor;
};

/** The colour painted at a given angle and radius from the knob's centre. */
juce::Colour colourAt (const juce::Image& image, juce::Point<float> centre, float radius, float angle)
{
    // The angle is measured clockwise from straight up and y grows downwards, hence sine for x and
    // minus cosine for y: angle 0 lands above the centre, pi / 2 to its right.
    return image.getPixelAt ((int) (centre.x + radius * std::sin (angle)), (int) (centre.y - radius * std::cos (angle)));
}

// Hands the keys straight to the editor, past the window and the focus. A '\b' in the string
// stands for the backspace key, which has to be sent by its key code.
void typeInto (juce::TextEditor& editor, const juce::String& keys)
{
    for (const auto c : keys)
    {
        if (c == '\b')
            editor.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey));
        else
            editor.keyPressed (juce::KeyPress ((int) c, {}, c));
    }
}
} // namespace

TEST_F (DialTest, ShowsTheParameterNameAboveAndItsValueTextBelowInGrey)
{
    setParameter ("fbc", 12.5f);
    const auto dial = makeDial ("fbc");

    EXPECT_EQ (dial->nameLabel.getText(), "recirculation");
    EXPECT_EQ (dial->textBox.getText(), processor.parameter ("fbc").getCurrentValueAsText());
    EXPECT_EQ (dial->textBox.getText(), "12.5 %");
    // The range is 0 to 100, so 12.5 sits at 0.125 of the sweep.
    EXPECT_FLOAT_EQ (dial->normValue, 0.125f);
    EXPECT_EQ (dial->nameLabel.findColour (juce::Label::textColourId), MyColours::grey);
    EXPECT_EQ (dial->textBox.findColour (juce::Label::textColourId), MyColours::grey);
    EXPECT_EQ (dial->textBox.findColour (juce::Label::textWhenEditingColourId), MyColours::grey);
    // Arrow key steps in the parameter's own units: index 0 for the plain key, index 1 with Shift.
    EXPECT_EQ (dial->keyStep[0], 1.0f);
    EXPECT_EQ (dial->keyStep[1], 0.1f);
    EXPECT_TRUE (dial->getWantsKeyboardFocus());

    // Every click reaches the dial, none the labels.
    bool allowsClicks = true, allowsClicksOnChildren = true;
    // Both flags start out true and are overwritten by the call, so false can only have come from
    // the label.
    dial->textBox.getInterceptsMouseClicks (allowsClicks, allowsClicksOnChildren);
    EXPECT_FALSE (allowsClicks || allowsClicksOnChildren);
    dial->nameLabel.getInterceptsMouseClicks (allowsClicks, allowsClicksOnChildren);
    EXPECT_FALSE (allowsClicks || allowsClicksOnChildren);
}

TEST_F (DialTest, FollowsChangesOfTheParameterFromElsewhere)
{
    const auto dial = makeDial ("mix");
    EXPECT_FLOAT_EQ (dial->normValue, 0.5f);

    setParameter ("mix", 25.0f);
    // No messages are dispatched in between, so the dial has to follow the parameter within the
    // call that changes it.
    EXPECT_FLOAT_EQ (dial->normValue, 0.25f);
    EXPECT_EQ (dial->textBox.getText(), "25.0 %");
}

TEST_F (DialTest, LaysOutLabelsKnobAndFocusMarksAtTheDesignSize)
{
    const auto dial = makeDial ("mix", 80, 95);

    // The two labels take 24 pixels each, the lower one from 71 to 95, with text at 0.7 of that
    // height. The knob's area is one pixel wider than the dial on each side and reaches down to
    // 74.25, so it overlaps the value box. The focus marks lie 0.75 inside every edge: 80 - 1.5 =
    // 78.5 and 95 - 1.5 = 93.5.
    EXPECT_EQ (dial->nameLabel.getBounds(), juce::Rectangle<int> (0, 0, 80, 24));
    EXPECT_EQ (dial->textBox.getBounds(), juce::Rectangle<int> (0, 71, 80, 24));
    EXPECT_FLOAT_EQ (dial->nameLabel.getFont().getHeight(), 0.7f * 24.0f);
    EXPECT_FLOAT_EQ (dial->textBox.getFont().getHeight(), 0.7f * 24.0f);
    EXPECT_EQ (dial->dialBounds, juce::Rectangle<float> (-1.0f, 24.75f, 82.0f, 49.5f));
    EXPECT_EQ (dial->focusPath.getBounds(), juce::Rectangle<float> (0.75f, 0.75f, 78.5f, 93.5f));
}

TEST_F (DialTest, PaintsValueArcTrackAndPointerAroundTheKnob)
{
    // A large dial: r = 101, line width 10.1, arc radius 90.9, centre (100, 202).
    const juce::Point<float> centre{100.0f, 202.0f};
    // The line's width is taken off the radius, 101 - 10.1, which puts the probes on the arc
    // itself.
    constexpr float arcRadius = 90.9f;
    const auto transparent = juce::Colours::transparentBlack;

    struct Case
    {
        float gain;
        float angle;
        juce::Colour expected;
    };
    // Gain runs from 0 to 1, so 0.5 puts the value at 7 pi / 6 + 0.5 * 10 pi / 6 = 2 pi, straight
    // up. Then 1.5 pi (9 o'clock) lies before the value and 2.5 pi (3 o'clock) after it. The track
    // begins 0.2 radians past the value, so a probe 0.1 past it must hit nothing and one 0.3 past
    // it must hit the track.
    const Case cases[] = {
        {0.5f, 1.5f * pi, MyColours::blue},               // value arc, up to 12 o'clock
        {0.5f, 2.5f * pi, MyColours::babyYellow},         // track
        {0.5f, 2.0f * pi + 0.1f, transparent},            // gap after the value
        {0.5f, pi, transparent},                          // below the sweep
        {1.0f, endAngle - 0.1f, MyColours::blue},         // full value arc, no track
        {0.0f, startAngle + 0.1f, transparent},           // the track starts 0.2 after the start
        {0.0f, startAngle + 0.3f, MyColours::babyYellow}, //
        {0.0f, 1.5f * pi, MyColours::babyYellow},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("gain " + juce::String (c.gain) + ", angle " + juce::String (c.angle));
        setParameter ("gain", c.gain);
        const auto dial = makeDial ("gain", 200, 400);
        const auto image = GuiTest::paintToImage (*dial);
        EXPECT_TRUE (GuiTest::coloursMatch (colourAt (image, centre, arcRadius, c.angle), c.expected))
            << colourAt (image, centre, arcRadius, c.angle).toDisplayString (true).toStdString();
    }

    // The pointer runs from the centre towards the value, in the pointer colour.
    setParameter ("gain", 0.5f);
    const auto dial = makeDial ("gain", 200, 400);
    const auto image = GuiTest::paintToImage (*dial);
    // Radius 50 is well inside the arc at 90.9, so only the pointer can colour these pixels. Half
    // a radian to the side is about 25 pixels away, and pi is the opposite direction; both must
    // stay empty.
    EXPECT_EQ (colourAt (image, centre, 50.0f, 2.0f * pi), MyColours::midGrey);
    EXPECT_EQ (colourAt (image, centre, 50.0f, 2.0f * pi + 0.5f), transparent);
    EXPECT_EQ (colourAt (image, centre, 50.0f, pi), transparent);
}

TEST_F (DialTest, VerticalDragsMoveTheValueAsOneUndoableGesture)
{
    struct Case
    {
        const char* name;
        std::vector<float> drags;
        bool withShift;
        float expectedNorm;
        int expectedUndoSteps;
    };
    // At 100 pixels for the range, each 10-pixel move adds 0.1, or 0.01 with Shift. In the fifth
    // case the value stops at 1 after 100 of the 300 pixels, and the 50 pixels back then give 0.5;
    // had the surplus been kept, 3.0 - 0.5 would still be past the end and the value would stay at
    // 1.
    const Case cases[] = {
        {"100 pixels cover the whole range", {100.0f}, false, 1.0f, 1},
        {"half way", {50.0f}, false, 0.5f, 1},
        {"with Shift 100 pixels are a tenth", {100.0f}, true, 0.1f, 1},
        {"with Shift 1000 pixels cover the range", {1000.0f}, true, 1.0f, 1},
        {"going past the end does not wind up", {300.0f, -50.0f}, false, 0.5f, 1},
        {"a press without movement changes nothing", {0.0f}, false, 0.0f, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The processor is shared by all the cases, so this also clears the undo history and the
        // gesture counters left by the one before.
        setParameter ("gain", 0.0f);
        const auto dial = makeDial ("gain");
        const auto modifiers = c.withShift ? juce::ModifierKeys (juce::ModifierKeys::shiftModifier) : juce::ModifierKeys();

        auto position = juce::Point<float> (40.0f, 50.0f);
        dial->mouseDown (GuiTest::mouseEvent (*dial, position, modifiers));

        for (const auto pixels : c.drags)
        {
            // The range is checked after every single move, since a value that strayed outside
            // during the drag could be back inside by its end.
            for (auto remaining = pixels; std::abs (remaining) > 0.0f;)
            {
                const auto move = juce::jlimit (-10.0f, 10.0f, remaining);
                position.y -= move;
                remaining -= move;
                dial->mouseDrag (GuiTest::mouseEvent (*dial, position, modifiers));
                EXPECT_GE (dial->normValue, 0.0f);
                EXPECT_LE (dial->normValue, 1.0f);
            }
        }

        dial->mouseUp (GuiTest::mouseEvent (*dial, position, modifiers));

        // The result is a sum of many small float steps, so it is compared with a tolerance.
        EXPECT_NEAR (processor.parameter ("gain").getValue(), c.expectedNorm, 1.0e-4f);
        EXPECT_NEAR (dial->normValue, c.expectedNorm, 1.0e-4f);
        EXPECT_EQ (dial->textBox.getText(), processor.parameter ("gain").getCurrentValueAsText());
        // The gesture belongs to the press and release, so even a press without movement opens and
        // closes one. Undo steps differ: they appear only if the value changed.
        EXPECT_EQ (processor.gestures.numBegins, 1);
        EXPECT_EQ (processor.gestures.numEnds, 1);
        EXPECT_EQ (undoSteps(), c.expectedUndoSteps);

        // Brings back the starting 0. In the case without an undo step nothing is left to undo,
        // and the value is 0 already.
        processor.undoManager.undo();
        EXPECT_EQ (valueOf ("gain"), 0.0f);
    }
}

TEST_F (DialTest, DragsTooSmallToChangeTheSnappedValueAccumulate)
{
    setParameter ("gain", 0.0f);
    const auto dial = makeDial ("gain");

    dial->mouseDown (GuiTest::mouseEvent (*dial, {40.0f, 50.0f}));
    // Gain snaps to steps of 0.01. Moving 0.4 pixels up is worth 0.004, which snaps back to 0, so
    // the parameter stays put while the dial remembers the 0.004.
    dial->mouseDrag (GuiTest::mouseEvent (*dial, {40.0f, 49.6f}));
    EXPECT_EQ (valueOf ("gain"), 0.0f);
    EXPECT_NEAR (dial->normValue, 0.004f, 1.0e-6f);

    // Another 0.4 pixels make 0.008 in total, which snaps to 0.01. If each move started from the
    // snapped value, both would round to 0 and a slow drag would go nowhere.
    dial->mouseDrag (GuiTest::mouseEvent (*dial, {40.0f, 49.2f}));
    dial->mouseUp (GuiTest::mouseEvent (*dial, {40.0f, 49.2f}));
    EXPECT_FLOAT_EQ (valueOf ("gain"), 0.01f);
    EXPECT_EQ (undoSteps(), 1);
}

TEST_F (DialTest, DoubleClickRestoresTheDefaultAsOneUndoableStep)
{
    setParameter ("gain", 0.2f);
    const auto dial = makeDial ("gain");

    // No press comes before this event, so the dial has to open and close a gesture of its own
    // around the change.
    dial->mouseDoubleClick (GuiTest::mouseEvent (*dial, {40.0f, 50.0f}, {}, 2));

    EXPECT_FLOAT_EQ (valueOf ("gain"), 0.54f);
    EXPECT_EQ (dial->textBox.getText(), "0.54");
    EXPECT_EQ (processor.gestures.numBegins, 1);
    EXPECT_EQ (processor.gestures.numEnds, 1);
    EXPECT_EQ (undoSteps(), 1);

    processor.undoManager.undo();
    EXPECT_FLOAT_EQ (valueOf ("gain"), 0.2f);
}

TEST_F (DialTest, DoubleClickDuringADragBecomesPartOfThatDragsGesture)
{
    setParameter ("gain", 0.0f);
    const auto dial = makeDial ("gain");

    // Leaves the drag open with the gain at 0.2, so the double click finds a gesture already under
    // way and must not begin another.
    drag (*dial, 20.0f, {}, false);
    dial->mouseDoubleClick (GuiTest::mouseEvent (*dial, {40.0f, 27.5f}, {}, 2));
    EXPECT_FLOAT_EQ (valueOf ("gain"), 0.54f);
    EXPECT_EQ (processor.gestures.numBegins, 1);

    // The drag goes on from the restored default, not from the 0.2 it had reached: ten more pixels
    // are a tenth of the range, and 0.54 + 0.1 gives 0.64.
    dial->mouseDrag (GuiTest::mouseEvent (*dial, {40.0f, 17.5f}));
    dial->mouseUp (GuiTest::mouseEvent (*dial, {40.0f, 17.5f}));

    EXPECT_FLOAT_EQ (valueOf ("gain"), 0.64f);
    EXPECT_EQ (processor.gestures.numBegins, 1);
    EXPECT_EQ (processor.gestures.numEnds, 1);
    // Drag, reset and further drag form one step, so a single undo goes back past all three to 0.
    EXPECT_EQ (undoSteps(), 1);
    processor.undoManager.undo();
    EXPECT_EQ (valueOf ("gain"), 0.0f);
}

TEST_F (DialTest, ASecondPressDuringADragOpensNoSecondGesture)
{
    setParameter ("gain", 0.0f);
    const auto dial = makeDial ("gain");

    drag (*dial, 20.0f, {}, false);
    drag (*dial, 10.0f, {}, true); // a second finger, pressed and lifted
    // Two presses and one release so far. The gesture has to stay open until as many releases as
    // presses have arrived, otherwise lifting one finger would end the drag of the other.
    EXPECT_EQ (processor.gestures.numBegins, 1);
    EXPECT_EQ (processor.gestures.numEnds, 0);

    dial->mouseUp (GuiTest::mouseEvent (*dial, {40.0f, 27.5f}));
    EXPECT_EQ (processor.gestures.numEnds, 1);
    EXPECT_EQ (undoSteps(), 1);
}

TEST_F (DialTest, DestroyingADialInTheMiddleOfADragEndsItsGesture)
{
    setParameter ("gain", 0.0f);
    auto dial = makeDial ("gain");

    drag (*dial, 30.0f, {}, false);
    EXPECT_EQ (processor.gestures.numEnds, 0);

    // No mouseUp will ever come for this drag, so the destructor has to end the gesture; a host
    // would otherwise go on treating the parameter as held. The value reached by then, 0.3, is
    // kept.
    dial.reset();
    EXPECT_EQ (processor.gestures.numBegins, 1);
    EXPECT_EQ (processor.gestures.numEnds, 1);
    EXPECT_FLOAT_EQ (valueOf ("gain"), 0.3f);
}

TEST_F (DialTest, ArrowKeysStepTheValueByTheKeyStepsWithinTheRange)
{
    struct Case
    {
        const char* id;
        float start;
        int keyCode;
        bool withShift;
        float shiftStep;
        float expected;
        int expectedUndoSteps;
    };
    // Steps are in the parameter's units and the result is held to its range: gain 0.5 + 1 stops
    // at 1.0, mix 50 + 1 gives 51, and spread 0.01 + 0.001 gives 0.011.
    const Case cases[] = {
        {"gain", 0.5f, juce::KeyPress::upKey, false, 0.1f, 1.0f, 1}, // a whole-unit step ends at the top
        {"gain", 0.5f, juce::KeyPress::upKey, true, 0.1f, 0.6f, 1},
        {"gain", 0.5f, juce::KeyPress::downKey, true, 0.1f, 0.4f, 1},
        {"gain", 0.0f, juce::KeyPress::downKey, false, 0.1f, 0.0f, 0}, // nothing to change, no undo step
        {"mix", 50.0f, juce::KeyPress::upKey, false, 1.0f, 51.0f, 1},
        {"mix", 50.0f, juce::KeyPress::downKey, true, 1.0f, 49.0f, 1},
        {"spread", 0.01f, juce::KeyPress::upKey, true, 0.001f, 0.011f, 1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " from " + juce::String (c.start));
        setParameter (c.id, c.start);
        const auto dial = makeDial (c.id);
        // A dial starts with a Shift step of 0.1; the owner replaces it to suit the parameter,
        // before any key arrives.
        dial->keyStep[1] = c.shiftStep;

        const auto modifiers = c.withShift ? juce::ModifierKeys (juce::ModifierKeys::shiftModifier) : juce::ModifierKeys();
        // The key counts as used even when the value is at its end and cannot move, so it does not
        // travel on to the parent.
        EXPECT_TRUE (dial->keyPressed (juce::KeyPress (c.keyCode, modifiers, 0)));

        EXPECT_NEAR (valueOf (c.id), c.expected, 1.0e-5f);
        // Unlike a mouse press, a key that changes nothing opens no gesture, so gestures and undo
        // steps share one expected number.
        EXPECT_EQ (processor.gestures.numBegins, c.expectedUndoSteps);
        EXPECT_EQ (undoSteps(), c.expectedUndoSteps);
    }
}

TEST_F (DialTest, OtherKeysPassToTheParent)
{
    const auto dial = makeDial ("mix");

    // A false result lets JUCE offer the key to the parent, which Tab needs for moving the focus.
    // The number pad key is built from its key code alone and carries no character, so it does not
    // count as a typed digit.
    for (const auto& key : {juce::KeyPress ('a', {}, 'a'), juce::KeyPress (juce::KeyPress::tabKey),
                            juce::KeyPress (juce::KeyPress::leftKey), juce::KeyPress (juce::KeyPress::numberPad7)})
        EXPECT_FALSE (dial->keyPressed (key)) << key.getTextDescription();

    EXPECT_FALSE (dial->textBox.isBeingEdited());
}

TEST_F (DialTest, ADigitOpensTheValueBoxWithJustThatDigitAndAtMostFiveAllowedCharacters)
{
    const auto dial = makeDial ("mix");
    // JUCE gives the keyboard focus only to a component that is showing in a window, so the dial
    // needs one before grabKeyboardFocus() can work.
    HeadlessWindow window (*dial);
    dial->grabKeyboardFocus();

    EXPECT_TRUE (dial->keyPressed (juce::KeyPress ('7', {}, '7')));
    // Opening the editor may leave messages behind; the state is checked after they ran, so that
    // none of them can bring back the old text or move the caret unnoticed.
    GuiTest::dispatchPendingMessages();
    auto* editor = dial->textBox.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getText(), "7");
    EXPECT_EQ (editor->getCaretPosition(), 1);
    EXPECT_EQ (editor->findColour (juce::CaretComponent::caretColourId), MyColours::red);
    EXPECT_EQ (editor->findColour (juce::TextEditor::backgroundColourId), juce::Colours::transparentWhite);
    EXPECT_EQ (editor->getJustificationType(), juce::Justification (juce::Justification::centred));
    EXPECT_FALSE (editor->undo()); // nothing to go back to: not even the old value text
    EXPECT_EQ (editor->getText(), "7");

    // The 7 is already there. The letters, the percent sign and the space are dropped, then 1, -,
    // . and 2 fill the entry to five characters, and 3, 4 and 5 no longer fit.
    typeInto (*editor, "a%x 1-.2345");
    EXPECT_EQ (editor->getText(), "71-.2");

    // The argument true discards the entry, so the parameter must be left untouched.
    dial->textBox.hideEditor (true);
    EXPECT_EQ (undoSteps(), 0);
}

TEST_F (DialTest, ATypedValueIsSetAsOneUndoableStepAndShownAsTheValueText)
{
    struct Case
    {
        const char* id;
        const char* keys;
        float expected;
        int expectedUndoSteps;
    };
    const Case cases[] = {
        {"mix", "75.5", 75.5f, 1},
        {"mix", "-5", 0.0f, 1},       // below the range: its nearer end
        {"mix", "500", 100.0f, 1},    // above the range
        {"mix", "7\b", 0.0f, 1},      // an empty entry reads as 0
        {"duration", ".", 500.0f, 1}, // unreadable: 0, so the start of the range
        {"gain", "0.54", 0.54f, 0},   // the text already shown changes nothing
        {"mix", "50", 50.0f, 0},      // the value already set changes nothing
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " typed " + juce::String (c.keys).replace ("\b", "<backspace>"));
        processor.parameter (c.id).setValueNotifyingHost (processor.parameter (c.id).getDefaultValue());
        // Sets the value the parameter already has, for the sake of the flush and the cleared
        // history and counters: the return to the default must not count as a step of the dial.
        setParameter (c.id, valueOf (c.id));
        const auto dial = makeDial (c.id);
        HeadlessWindow window (*dial);
        dial->grabKeyboardFocus();

        const juce::String keys (c.keys);
        // The first character goes to the dial and opens the editor; the rest go to the editor,
        // which therefore has to be fetched in between.
        dial->keyPressed (juce::KeyPress ((int) keys[0], {}, keys[0]));
        GuiTest::dispatchPendingMessages(); // as between two keystrokes
        auto* editor = dial->textBox.getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);
        typeInto (*editor, keys.substring (1));
        editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        // Return may take effect only in a later message, so the value is read once the box has
        // really closed.
        ASSERT_TRUE (GuiTest::dispatchMessagesUntil ([&]
                                                     { return !dial->textBox.isBeingEdited(); }));

        EXPECT_NEAR (valueOf (c.id), c.expected, 1.0e-4f);
        // The box shows the parameter's own text again and not the characters typed: an entry of
        // 500 for mix has become the text for 100.
        EXPECT_EQ (dial->textBox.getText(), processor.parameter (c.id).getCurrentValueAsText());
        EXPECT_EQ (undoSteps(), c.expectedUndoSteps);
        EXPECT_EQ (processor.gestures.numBegins, c.expectedUndoSteps);
    }
}

TEST_F (DialTest, KeysThatArriveBeforeTheMessagesOfTheFirstAllReachTheTypedValue)
{
    const auto dial = makeDial ("mix");
    HeadlessWindow window (*dial);
    dial->grabKeyboardFocus();

    // A burst of keys, or keys queued while the UI thread was busy: the rest come in
    // before any message that the first one left is handled.
    dial->keyPressed (juce::KeyPress ('4', {}, '4'));
    // No messages have been dispatched since the key press, so the editor must exist and accept
    // keys as soon as keyPressed() returns.
    auto* editor = dial->textBox.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    typeInto (*editor, "2.7");
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (GuiTest::dispatchMessagesUntil ([&]
                                                 { return !dial->textBox.isBeingEdited(); }));

    // Opening with 4 and adding 2.7 must read 42.7. A message from the opening that set the text
    // or selection late would lose some of these characters.
    EXPECT_NEAR (valueOf ("mix"), 42.7f, 1.0e-4f);
    EXPECT_EQ (undoSteps(), 1);
}

TEST_F (DialTest, CornerMarksShowWhileTheDialOrItsValueBoxHasKeyboardFocus)
{
    const auto dial = makeDial ("mix", 200, 400);
    juce::Component elsewhere;
    elsewhere.setWantsKeyboardFocus (true);
    elsewhere.setSize (10, 10);
    HeadlessWindow window (*dial);
    // The second component shares the window so that the focus has somewhere else to go within it.
    window.addAndMakeVisible (elsewhere);

    // Pixels under each corner's arms (the marks run 0.75 in from the edges).
    const auto marksShown = [&dial]
    {
        const auto image = GuiTest::paintToImage (*dial);
        const juce::Point<int> pixels[] = {{0, 3}, {3, 0}, {199, 3}, {196, 0}, {199, 396}, {196, 399}, {0, 396}, {3, 399}};
        auto numShown = 0;
        for (const auto p : pixels)
            numShown += GuiTest::coloursMatch (image.getPixelAt (p.x, p.y), MyColours::midGrey, 3) ? 1 : 0;
        // The marks must be drawn completely or not at all. Any count between 0 and 8 reports a
        // failure, and the comma expression then yields false as the result.
        return numShown == 8 ? true : (numShown == 0 ? false : (ADD_FAILURE() << "some marks drawn", false));
    };

    EXPECT_FALSE (marksShown());

    dial->grabKeyboardFocus();
    ASSERT_TRUE (dial->hasKeyboardFocus (false));
    EXPECT_TRUE (marksShown());

    // The digit moves the focus from the dial to the editor inside its value box, so marks that
    // went by the dial's own focus alone would vanish here.
    dial->keyPressed (juce::KeyPress ('1', {}, '1'));
    ASSERT_NE (dial->textBox.getCurrentTextEditor(), nullptr);
    ASSERT_TRUE (dial->textBox.getCurrentTextEditor()->hasKeyboardFocus (false));
    EXPECT_TRUE (marksShown());
    dial->textBox.hideEditor (true);

    elsewhere.grabKeyboardFocus();
    ASSERT_TRUE (elsewhere.hasKeyboardFocus (false));
    EXPECT_FALSE (marksShown());
}

namespace
{
/** Sends a key to the window as its window system does: to the focused component,
    then up through its parents. */
void pressKey (juce::Component& window, const juce::KeyPress& key)
{
    window.getPeer()->handleKeyPress (key);
}

// The keys go to whatever holds the focus at that moment: the first digit reaches the dial and
// opens the entry, the next ones reach the editor. That is why messages run between them.
void pressKeys (juce::Component& window, const juce::String& characters)
{
    for (const auto c : characters)
    {
        pressKey (window, juce::KeyPress ((int) c, {}, c));
        GuiTest::dispatchPendingMessages(); // as between two keystrokes
    }
}
} // namespace

TEST_F (DialTest, AfterReturnOrEscapeTheDialHoldsTheKeyboardAndItsKeysActAgain)
{
    struct Case
    {
        const char* name;
        int closingKey;
        float closedValue;
    };
    // Both cases start at 50 and type 42: Return commits it, Escape drops it and leaves 50.
    const Case cases[] = {
        {"Return", juce::KeyPress::returnKey, 42.0f},
        {"Escape", juce::KeyPress::escapeKey, 50.0f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setParameter ("mix", 50.0f);
        const auto dial = makeDial ("mix");
        HeadlessWindow window (*dial);
        dial->grabKeyboardFocus();

        pressKeys (window, "42");
        ASSERT_TRUE (dial->textBox.isBeingEdited());
        pressKey (window, juce::KeyPress (c.closingKey));
        ASSERT_TRUE (GuiTest::dispatchMessagesUntil ([&]
                                                     { return !dial->textBox.isBeingEdited(); }));
        EXPECT_NEAR (valueOf ("mix"), c.closedValue, 1.0e-4f);
        // The test does not ask for the focus again after the entry closes, so the dial must have
        // taken it back itself. The arrow key below proves it through the window, giving 43 or 51.
        EXPECT_TRUE (dial->hasKeyboardFocus (false));

        pressKey (window, juce::KeyPress (juce::KeyPress::upKey));
        EXPECT_NEAR (valueOf ("mix"), c.closedValue + 1.0f, 1.0e-4f);

        pressKeys (window, "7");
        EXPECT_TRUE (dial->textBox.isBeingEdited()) << "a digit after the entry opened none";
        dial->textBox.hideEditor (true);
    }
}

// The entry closes, committed, when the window loses the keyboard focus; the dial
// then leaves the focus where it went, not asking the window system to give it back.
TEST_F (DialTest, AnEntryClosedByTheWindowLosingFocusLeavesTheKeyboardWhereItWent)
{
    setParameter ("mix", 50.0f);
    const auto dial = makeDial ("mix");
    HeadlessWindow window (*dial);
    dial->grabKeyboardFocus();

    pressKeys (window, "42");
    ASSERT_TRUE (dial->textBox.isBeingEdited());
    // Tells JUCE about the loss as the window system would. Nothing in the window takes the focus
    // over, so any component found focused afterwards would have grabbed it.
    window.getPeer()->handleFocusLoss();
    ASSERT_TRUE (GuiTest::dispatchMessagesUntil ([&]
                                                 { return !dial->textBox.isBeingEdited(); }));

    EXPECT_NEAR (valueOf ("mix"), 42.0f, 1.0e-4f);
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), nullptr);
}
