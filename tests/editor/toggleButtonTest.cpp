/*
 * Checks a two-state button bound to a parameter: its layout, its reaction to mouse, keys and
 * undo, and its colours. Input changes the parameter, and the toggle's isOn follows the parameter,
 * so changes from elsewhere show up in the same way. The button holds one path for each state,
 * both fitted to the same area, and paints the one that matches isOn. Tests read these paths
 * directly and use their bounds to find the pixels to compare.
 */
#include "editor/toggleButton.h"

#include "editor/MyColours.h"
#include "tests/support/GuiTestHelpers.h"
#include "tests/support/HeadlessWindow.h"
#include "tests/support/TestProcessor.h"

#include <gtest/gtest.h>

namespace
{
// The switch images' outline (a 20 x 10 track at (2, 7) stroked 1.2 wide), in
// image units.
const juce::Rectangle<float> imageOutline{1.4f, 6.4f, 21.2f, 11.2f};

class ToggleButtonTest : public testing::Test
{
protected:
    // Sets a starting value without leaving traces in the counts. The flush has to come before the
    // history is cleared: a change still pending would otherwise reach the tree later and appear
    // as an undo step of the test.
    void setParameter (const char* id, float value)
    {
        processor.parameter (id).setValueNotifyingHost (value);
        processor.flushParametersToTree();
        processor.undoManager.clearUndoHistory();
        processor.gestures.numBegins = 0;
        processor.gestures.numEnds = 0;
    }

    float valueOf (const char* id) { return processor.parameter (id).getValue(); }

    int undoSteps()
    {
        processor.flushParametersToTree();
        return processor.numUndoTransactions();
    }

    std::unique_ptr<toggleButton> makeToggle (const char* id, int width = 80, int height = 48)
    {
        auto toggle = std::make_unique<toggleButton> (processor.parameter (id), &processor.undoManager);
        toggle->setSize (width, height);
        return toggle;
    }

    TestProcessor processor;
};

/** Where a point of the switch image lands once the path has been fitted. */
juce::Point<int> toPixel (const juce::Path& fittedPath, juce::Point<float> imagePoint)
{
    // The scale is taken from the width and used for both directions, which holds because fitting
    // keeps the proportions. On a 400 x 240 button the scale is 120 / 11.2 = 10.71 and the path
    // starts at (86.43, 120), so image point (12, 7) lands on pixel (200, 126).
    const auto bounds = fittedPath.getBounds();
    const auto scale = bounds.getWidth() / imageOutline.getWidth();
    return {(int) (bounds.getX() + (imagePoint.x - imageOutline.getX()) * scale),
            (int) (bounds.getY() + (imagePoint.y - imageOutline.getY()) * scale)};
}

// Compares with a small tolerance, since scaling a path leaves rounding errors in its bounds.
void expectNear (juce::Rectangle<float> actual, juce::Rectangle<float> expected)
{
    EXPECT_NEAR (actual.getX(), expected.getX(), 0.01f);
    EXPECT_NEAR (actual.getY(), expected.getY(), 0.01f);
    EXPECT_NEAR (actual.getWidth(), expected.getWidth(), 0.01f);
    EXPECT_NEAR (actual.getHeight(), expected.getHeight(), 0.01f);
}
} // namespace

TEST_F (ToggleButtonTest, ShowsTheParameterNameAndFollowsItsState)
{
    // No value is set beforehand, so the parameter's default, which is on, has to reach the button
    // during construction.
    const auto toggle = makeToggle ("octave_onoff");

    EXPECT_EQ (toggle->nameLabel.getText(), "octave_onoff");
    EXPECT_EQ (toggle->nameLabel.findColour (juce::Label::textColourId), MyColours::grey);
    EXPECT_TRUE (toggle->isOn);
    EXPECT_TRUE (toggle->getWantsKeyboardFocus());
    EXPECT_TRUE (toggle->getMouseCursor() == juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    setParameter ("octave_onoff", 0.0f);
    EXPECT_FALSE (toggle->isOn);
}

TEST_F (ToggleButtonTest, PutsTheNameInTheUpperHalfAndFitsTheIconsIntoTheLowerHalf)
{
    const auto toggle = makeToggle ("buff_lock", 80, 48);

    EXPECT_EQ (toggle->nameLabel.getBounds(), juce::Rectangle<int> (0, 0, 80, 24));
    EXPECT_FLOAT_EQ (toggle->nameLabel.getFont().getHeight(), 0.7f * 24.0f);
    EXPECT_EQ (toggle->iconArea, juce::Rectangle<float> (0.0f, 24.0f, 80.0f, 24.0f));

    // The height fills the area; the width keeps the image's proportions, centred.
    const auto fittedWidth = 24.0f * imageOutline.getWidth() / imageOutline.getHeight();
    // With the numbers in place: the width is 24 x 21.2 / 11.2 = 45.43 and the left edge 40 -
    // 22.71 = 17.29. Both paths share these bounds, so the icon does not jump when the state
    // changes.
    const juce::Rectangle<float> fitted{40.0f - 0.5f * fittedWidth, 24.0f, fittedWidth, 24.0f};
    expectNear (toggle->onPath.getBounds(), fitted);
    expectNear (toggle->offPath.getBounds(), fitted);
}

TEST_F (ToggleButtonTest, AButtonWithoutAreaKeepsItsIconsUntransformed)
{
    // One side at 0 is enough to leave the icon area empty. Scaling to it would collapse the
    // paths, so they keep the image's own bounds.
    for (const auto size : {juce::Point<int> (0, 48), juce::Point<int> (80, 0)})
    {
        const auto toggle = makeToggle ("buff_lock", size.x, size.y);
        expectNear (toggle->onPath.getBounds(), imageOutline);
        expectNear (toggle->offPath.getBounds(), imageOutline);
    }
}

TEST_F (ToggleButtonTest, AClickSwitchesAsOneUndoableStepAndShrinksTheIconWhileHeld)
{
    const auto toggle = makeToggle ("buff_lock");
    const auto fitted = toggle->onPath.getBounds();

    // The press itself switches the value; the release only restores the size of the icon.
    toggle->mouseDown (GuiTest::mouseEvent (*toggle, {40.0f, 36.0f}));
    EXPECT_EQ (valueOf ("buff_lock"), 1.0f);
    EXPECT_TRUE (toggle->isOn);
    // The held icon shrinks about its centre, here from 45.43 x 24 to 43.16 x 22.8.
    expectNear (toggle->onPath.getBounds(), fitted.withSizeKeepingCentre (0.95f * fitted.getWidth(), 0.95f * fitted.getHeight()));
    EXPECT_EQ (toggle->onPath.getBounds().getCentre(), toggle->iconArea.getCentre());

    toggle->mouseUp (GuiTest::mouseEvent (*toggle, {40.0f, 36.0f}));
    expectNear (toggle->onPath.getBounds(), fitted);
    expectNear (toggle->offPath.getBounds(), fitted);

    EXPECT_EQ (processor.gestures.numBegins, 1);
    EXPECT_EQ (processor.gestures.numEnds, 1);
    EXPECT_EQ (undoSteps(), 1);

    toggle->mouseDown (GuiTest::mouseEvent (*toggle, {40.0f, 36.0f}));
    toggle->mouseUp (GuiTest::mouseEvent (*toggle, {40.0f, 36.0f}));
    EXPECT_EQ (valueOf ("buff_lock"), 0.0f);
    EXPECT_EQ (undoSteps(), 2);

    // Takes back only the second click, from 1 to 0, and the button follows the parameter without
    // being clicked.
    processor.undoManager.undo();
    EXPECT_EQ (valueOf ("buff_lock"), 1.0f);
    EXPECT_TRUE (toggle->isOn);
}

TEST_F (ToggleButtonTest, ReturnWithoutModifiersSwitchesAndOtherKeysPassOn)
{
    const auto toggle = makeToggle ("buff_lock");

    struct Case
    {
        juce::KeyPress key;
        bool switches;
    };
    // Only the first case switches, so the button stays on for the rest. JUCE defines the command
    // modifier as ctrl except on Apple systems, so elsewhere those two cases are the same.
    const Case cases[] = {
        {juce::KeyPress (juce::KeyPress::returnKey), true},
        {juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0), false},
        {juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::ctrlModifier, 0), false},
        {juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::altModifier, 0), false},
        {juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::commandModifier, 0), false},
        {juce::KeyPress (juce::KeyPress::spaceKey), false},
        {juce::KeyPress ('a', {}, 'a'), false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key.getTextDescription());
        const auto before = valueOf ("buff_lock");
        // Either path would serve here, because both have the same bounds while the button is not
        // pressed.
        const auto fitted = toggle->offPath.getBounds();
        // The result tells JUCE whether the key was used; false lets it travel on to the parent
        // component.
        EXPECT_EQ (toggle->keyPressed (c.key), c.switches);
        EXPECT_EQ (valueOf ("buff_lock"), c.switches ? 1.0f - before : before);
        expectNear ((toggle->isOn ? toggle->onPath : toggle->offPath).getBounds(), fitted); // no press scaling
    }

    EXPECT_EQ (undoSteps(), 1);
}

TEST_F (ToggleButtonTest, PaintsTheShownIconInTheColourOfItsStateAndFocus)
{
    // A large button keeps the sampled points clear of blended edges: the 1.2-unit outline is
    // about 13 pixels thick here, against 2.6 at the default size.
    const auto toggle = makeToggle ("buff_lock", 400, 240);
    // Takes the focus in the cases where the toggle must not have it.
    juce::Component elsewhere;
    elsewhere.setWantsKeyboardFocus (true);
    // JUCE gives keyboard focus only to components that are showing, so both need a window.
    // Declared after them, it is destroyed before them.
    HeadlessWindow window (*toggle);
    window.addAndMakeVisible (elsewhere);

    // A point on the track only, and points on the inner half of each knob.
    const juce::Point<float> track{12.0f, 7.0f};
    // Each point lies 5 units from its knob's centre, (7, 12) or (17, 12), since 4.33 and 2.5 are
    // the sides of a right triangle with hypotenuse 5. Both face the middle of the track, away
    // from its outline.
    const juce::Point<float> leftKnob{7.0f + 4.33f, 12.0f - 2.5f};
    const juce::Point<float> rightKnob{17.0f - 4.33f, 12.0f - 2.5f};

    struct Case
    {
        bool on;
        bool focused;
        juce::Colour expected;
    };
    // Focus changes the colour only while the switch is off; when on, it is the same blue either
    // way.
    const Case cases[] = {
        {false, false, MyColours::midGrey},
        {false, true, juce::Colour (0xFF848484)},
        {true, false, MyColours::blue},
        {true, true, MyColours::blue},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.on ? "on" : "off") + (c.focused ? ", focused" : ""));
        setParameter ("buff_lock", c.on ? 1.0f : 0.0f);
        if (c.focused)
            toggle->grabKeyboardFocus();
        else
            elsewhere.grabKeyboardFocus();
        // Stops the test if the focus did not move, as the colours below would then belong to
        // another case.
        ASSERT_EQ (toggle->hasKeyboardFocus (true), c.focused);

        const auto image = GuiTest::paintToImage (*toggle);
        const auto& path = c.on ? toggle->onPath : toggle->offPath;
        const auto at = [&] (juce::Point<float> p)
        { const auto pixel = toPixel (path, p); return image.getPixelAt (pixel.x, pixel.y); };

        EXPECT_EQ (at (track), c.expected);
        EXPECT_EQ (at (c.on ? rightKnob : leftKnob), c.expected);
        // The knob sits on the right when on and on the left when off; at the opposite point the
        // track is hollow and nothing may be painted.
        EXPECT_EQ (at (c.on ? leftKnob : rightKnob), juce::Colours::transparentBlack);
    }
}
