/*
 * Builds the whole editor content on a real processor and checks it as a user and a host would
 * meet it: layout at several sizes, the parameter behind each control, the stacking order, the
 * waveform's feed, and the way the keyboard moves between dials. Geometry and binding tests read
 * the members directly. Those about focus place the content in a headless window and send keys or
 * clicks through its peer, running pending messages after each one. Layout expectations are tables
 * keyed by member name, which children() has to match.
 */
#include "editor/EditorContent.h"

#include "plugin/PluginProcessor.h"
#include "tests/support/GuiTestHelpers.h"
#include "tests/support/HeadlessWindow.h"
#include "tests/support/ScopedAllocationCounter.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <vector>

namespace
{
class EditorContentTest : public testing::Test
{
protected:
    // Lays the content out at the size of the design canvas, from which the tests start.
    EditorContentTest() { content.setSize (640, 280); }

    /** Every laid-out child of the content by its member name. */
    std::map<std::string, juce::Component*> children()
    {
        // The names have to agree with the keys of the layout tables, and a child added to the
        // content needs an entry both here and there. The preset panel is left out because it has
        // no parent and gets no bounds.
        auto& c = content;
        return {{"waveform", &c.waveform},
                {"readIndices", &c.readIndices},
                {"mixDial", &c.mixDial},
                {"fbcDial", &c.fbcDial},
                {"dampDial", &c.dampDial},
                {"modRateDial", &c.modRateDial},
                {"modulationDial", &c.modulationDial},
                {"fxMixDial", &c.fxMixDial},
                {"baseDelayDial", &c.baseDelayDial},
                {"spreadDial", &c.spreadDial},
                {"gainDial", &c.gainDial},
                {"shapeDial", &c.shapeDial},
                {"durationDial", &c.durationDial},
                {"lockToggle", &c.lockToggle},
                {"octaveToggle", &c.octaveToggle},
                {"clearButton", &c.clearButton},
                {"inputIndicator", &c.inputIndicator},
                {"outputIndicator", &c.outputIndicator},
                {"donateLink", &c.donateLink},
                {"versionLabel", &c.versionLabel}};
    }

    // Declared before the content, which refers to its parameters and undo manager, so it is built
    // first and destroyed last.
    PluginProcessor processor;
    EditorContent content{processor.parameters, processor.undoManager, processor};
};

using Layout = std::map<std::string, juce::Rectangle<int>>;

// The design canvas; every other size scales it and truncates toward zero.
const Layout designLayout{
    {"waveform", {30, 115, 580, 52}},
    {"readIndices", {30, 132, 580, 15}},
    {"mixDial", {30, 30, 80, 95}},
    {"fbcDial", {130, 30, 80, 95}},
    {"dampDial", {230, 30, 80, 95}},
    {"modRateDial", {330, 30, 80, 95}},
    {"modulationDial", {430, 30, 80, 95}},
    {"fxMixDial", {530, 30, 80, 95}},
    {"baseDelayDial", {30, 155, 80, 95}},
    {"spreadDial", {130, 155, 80, 95}},
    {"gainDial", {230, 155, 80, 95}},
    {"shapeDial", {330, 155, 80, 95}},
    {"durationDial", {430, 155, 80, 95}},
    {"lockToggle", {530, 155, 80, 48}},
    {"octaveToggle", {530, 200, 80, 48}},
    {"clearButton", {612, 127, 25, 25}},
    {"inputIndicator", {35, 11, 10, 10}},
    {"outputIndicator", {135, 11, 10, 10}},
    {"donateLink", {433, 258, 142, 17}},
    {"versionLabel", {587, 258, 45, 17}},
};

// Doubling whole numbers leaves no fraction, so the layout at twice the size must be exact, with
// nothing lost to truncation.
Layout doubled (const Layout& layout)
{
    Layout result;
    for (const auto& [name, r] : layout)
        result[name] = {r.getX() * 2, r.getY() * 2, r.getWidth() * 2, r.getHeight() * 2};
    return result;
}

// Half size: odd design values lose their half.
const Layout halfLayout{
    {"waveform", {15, 57, 290, 26}},
    {"readIndices", {15, 66, 290, 7}},
    {"mixDial", {15, 15, 40, 47}},
    {"fbcDial", {65, 15, 40, 47}},
    {"dampDial", {115, 15, 40, 47}},
    {"modRateDial", {165, 15, 40, 47}},
    {"modulationDial", {215, 15, 40, 47}},
    {"fxMixDial", {265, 15, 40, 47}},
    {"baseDelayDial", {15, 77, 40, 47}},
    {"spreadDial", {65, 77, 40, 47}},
    {"gainDial", {115, 77, 40, 47}},
    {"shapeDial", {165, 77, 40, 47}},
    {"durationDial", {215, 77, 40, 47}},
    {"lockToggle", {265, 77, 40, 24}},
    {"octaveToggle", {265, 100, 40, 24}},
    {"clearButton", {306, 63, 12, 12}},
    {"inputIndicator", {17, 5, 5, 5}},
    {"outputIndicator", {67, 5, 5, 5}},
    {"donateLink", {216, 129, 71, 8}},
    {"versionLabel", {293, 129, 22, 8}},
};

// 1000 x 437: sx = 1.5625 exactly, sy = 437 / 280 in single precision (1.5607142...).
const Layout oddLayout{
    {"waveform", {46, 179, 906, 81}},
    {"readIndices", {46, 206, 906, 23}},
    {"mixDial", {46, 46, 125, 148}},
    {"fbcDial", {203, 46, 125, 148}},
    {"dampDial", {359, 46, 125, 148}},
    {"modRateDial", {515, 46, 125, 148}},
    {"modulationDial", {671, 46, 125, 148}},
    {"fxMixDial", {828, 46, 125, 148}},
    {"baseDelayDial", {46, 241, 125, 148}},
    {"spreadDial", {203, 241, 125, 148}},
    {"gainDial", {359, 241, 125, 148}},
    {"shapeDial", {515, 241, 125, 148}},
    {"durationDial", {671, 241, 125, 148}},
    {"lockToggle", {828, 241, 125, 74}},
    {"octaveToggle", {828, 312, 125, 74}},
    {"clearButton", {956, 198, 39, 39}},
    {"inputIndicator", {54, 17, 15, 15}},
    {"outputIndicator", {210, 17, 15, 15}},
    {"donateLink", {676, 402, 221, 26}},
    {"versionLabel", {917, 402, 70, 26}},
};
} // namespace

TEST_F (EditorContentTest, LaysOutEveryChildInProportionToTheDesignCanvas)
{
    // Position and size are each scaled and truncated on their own, not the edges. At 1000 wide
    // the waveform has x = 30 * 1.5625 = 46.875, so 46, and width 580 * 1.5625 = 906.25, so 906.
    // Its right edge is then 952, whereas scaling the edge at 610 would have given 953.
    const struct
    {
        int width, height;
        Layout expected;
    } cases[] = {{640, 280, designLayout}, {1280, 560, doubled (designLayout)}, {320, 140, halfLayout}, {1000, 437, oddLayout}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        content.setSize (c.width, c.height);

        const auto laidOut = children();
        // The loop below walks the expected names only, so a child missing from the table would go
        // unnoticed without this comparison of sizes.
        ASSERT_EQ (laidOut.size(), c.expected.size());
        for (const auto& [name, expected] : c.expected)
            EXPECT_EQ (laidOut.at (name)->getBounds(), expected) << name;
    }
}

TEST_F (EditorContentTest, EveryControlIsBoundToItsOwnParameterAndAllFourteenAreCovered)
{
    const std::map<std::string, juce::RangedAudioParameter*> bound{
        {"mix", &content.mixDial.parameter},
        {"fbc", &content.fbcDial.parameter},
        {"baseDelay", &content.baseDelayDial.parameter},
        {"damp", &content.dampDial.parameter},
        {"modulation", &content.modulationDial.parameter},
        {"fx_mix", &content.fxMixDial.parameter},
        {"modRate", &content.modRateDial.parameter},
        {"gain", &content.gainDial.parameter},
        {"spread", &content.spreadDial.parameter},
        {"shape", &content.shapeDial.parameter},
        {"duration", &content.durationDial.parameter},
        {"octave_onoff", &content.octaveToggle.parameter},
        {"buff_lock", &content.lockToggle.parameter},
        {"buff_clear", &content.clearButton.parameter},
    };

    // Compares addresses, so a control bound to a different parameter with the same value or range
    // still fails.
    for (const auto& [id, parameter] : bound)
        EXPECT_EQ (parameter, processor.parameters.getParameter (id)) << id;

    // The map holds each id once and the loop has tied each to its own parameter. Equal counts
    // therefore mean that no parameter of the processor is left without a control.
    EXPECT_EQ ((int) bound.size(), processor.getParameters().size());
}

TEST_F (EditorContentTest, GivesEachDialItsShiftStep)
{
    // Only the Shift step varies from dial to dial, in the units of the parameter: 1 for mix, but
    // 0.001 for spread, where a tenth would be far too coarse next to values such as 0.01.
    const std::pair<Dial*, float> steps[] = {
        {&content.mixDial, 1.0f}, {&content.fbcDial, 1.0f}, {&content.baseDelayDial, 1.0f}, {&content.dampDial, 1.0f}, {&content.modulationDial, 0.1f}, {&content.fxMixDial, 1.0f}, {&content.modRateDial, 0.1f}, {&content.gainDial, 0.1f}, {&content.spreadDial, 0.001f}, {&content.shapeDial, 0.001f}, {&content.durationDial, 1.0f}};

    for (const auto& [dial, shiftStep] : steps)
    {
        SCOPED_TRACE (dial->parameter.paramID);
        EXPECT_EQ (dial->keyStep[0], 1.0f);
        EXPECT_EQ (dial->keyStep[1], shiftStep);
    }
}

TEST_F (EditorContentTest, AfterTheFirstLayoutTheWaveformIsRearmostAndTheReadPositionsLieInFrontOfIt)
{
    // JUCE paints children in index order, so index 0 lies behind all the others.
    ASSERT_EQ (content.getIndexOfChildComponent (&content.waveform), 0);

    // The order in which the children were added, behind the waveform.
    const juce::Component* expectedOrder[] = {
        &content.waveform, &content.inputIndicator, &content.outputIndicator, &content.mixDial,
        &content.shapeDial, &content.fbcDial, &content.baseDelayDial, &content.dampDial,
        &content.modulationDial, &content.fxMixDial, &content.modRateDial, &content.gainDial,
        &content.spreadDial, &content.octaveToggle, &content.lockToggle, &content.clearButton,
        &content.readIndices, &content.versionLabel, &content.durationDial, &content.donateLink};

    // Equal counts rule out an extra child that the loop would not reach, and keep it from reading
    // past the end of the array.
    ASSERT_EQ (content.getNumChildComponents(), (int) std::size (expectedOrder));
    for (int i = 0; i < content.getNumChildComponents(); ++i)
    {
        EXPECT_EQ (content.getChildComponent (i), expectedOrder[i]) << "child " << i;
        EXPECT_TRUE (content.getChildComponent (i)->isVisible()) << "child " << i;
    }

    // The stacking order matters because the two overlap: the read positions cover rows 132 to
    // 147, within the waveform's 115 to 167.
    EXPECT_TRUE (content.waveform.getBounds().contains (content.readIndices.getBounds()));
}

TEST_F (EditorContentTest, ThePresetRowIsBuiltButNeverShown)
{
    // Without a parent the panel is neither laid out nor painted, although it exists for as long
    // as the content does.
    EXPECT_EQ (content.presetPanel.getParentComponent(), nullptr);
    EXPECT_TRUE (content.presetPanel.getBounds().isEmpty());
    EXPECT_FALSE (content.presetPanel.isShowing());
}

TEST_F (EditorContentTest, ShowsTheVersionAndTheDonationLinkInTheirColours)
{
    EXPECT_EQ (content.versionLabel.getText(), " v1.0");
    EXPECT_EQ (content.versionLabel.getFont().getHeight(), 14.0f);
    EXPECT_TRUE (content.versionLabel.getFont().isBold());
    EXPECT_EQ (content.versionLabel.findColour (juce::Label::textColourId), juce::Colour (0xFF808080));

    EXPECT_EQ (content.donateLink.getButtonText(), "donate to support development");
    EXPECT_EQ (content.donateLink.findColour (juce::HyperlinkButton::textColourId), juce::Colour (0xFFADD8E6));
    EXPECT_EQ (content.donateLink.getAddress(), DonationLink::getDefaultAddress());
    EXPECT_TRUE (content.donateLink.getAddress().startsWith ("https://"));
}

TEST_F (EditorContentTest, PaintsItsBackgroundInDarkBlue)
{
    const auto image = GuiTest::paintToImage (content);
    // Below the input lamp's row, left of the first dial: nothing but the background.
    EXPECT_EQ (image.getPixelAt (5, 60), juce::Colour (0xFF0D141F));
}

TEST_F (EditorContentTest, TheWaveformShowsTheWholeLoopOneColumnPerHundredSamples)
{
    // The figures below rest on this length: 220500 samples at 100 per column fill 2205 columns
    // exactly, with no part-filled one at the end.
    ASSERT_EQ (processor.loopBufferLength, 220500);
    EXPECT_EQ (content.waveform.getBufferSize(), 2205);
    EXPECT_EQ (content.waveform.getSamplesPerBlock(), 100);
    EXPECT_EQ (content.waveform.getBackgroundColour(), juce::Colour (0xFF0D141F));
    // The leading 4C is the alpha, 76 of 255, so the waveform is drawn about 30 percent opaque.
    EXPECT_EQ (content.waveform.getWaveformColour(), juce::Colour (0x4CF5F5F5));
}

TEST_F (EditorContentTest, FeedsTheWholeLoopEveryFortyMillisecondsAndTheWaveformRepaintsSixtyTimesASecond)
{
    EXPECT_TRUE (content.isTimerRunning());
    EXPECT_EQ (content.getTimerInterval(), 40);
    EXPECT_TRUE (content.waveform.isTimerRunning());
    // Integer division makes this 16 milliseconds, the nearest whole interval below a sixtieth of
    // a second.
    EXPECT_EQ (content.waveform.getTimerInterval(), 1000 / 60);

    // A ramp over the loop: column k then holds samples 100 k to 100 k + 99.
    auto* loop = processor.loopBuffer.getWritePointer (0);
    for (int i = 0; i < processor.loopBufferLength; ++i)
        loop[i] = (float) i / (float) processor.loopBufferLength;

    // Called directly instead of waiting for the timer. The test dispatches no messages, so no
    // other tick can come in between and the columns show the work of this one.
    content.timerCallback();

    // The first two columns, one from the middle and the last, whose samples 220400 to 220499 end
    // the loop. Between them they would show a feed that is shifted by a column or stops short.
    for (const auto column : {0, 1, 1102, 2204})
    {
        const auto range = content.waveform.getColumn (column);
        // The ramp rises, so the lowest value of a column is its first sample and the highest its
        // last: column 1 spans samples 100 to 199.
        EXPECT_EQ (range.getStart(), loop[column * 100]) << column;
        EXPECT_EQ (range.getEnd(), loop[column * 100 + 99]) << column;
    }

    // The next tick renews every column in place.
    for (int i = 0; i < processor.loopBufferLength; ++i)
        loop[i] = -loop[i];

    content.timerCallback();
    // The negated ramp falls, which swaps the two: a column's first sample is now its highest and
    // its last sample its lowest. Column 0 still holds the start of the loop, so a tick overwrites
    // the columns and does not scroll them. The old maximum, sample 99 of the rising ramp, would
    // be above zero.
    EXPECT_EQ (content.waveform.getColumn (0).getEnd(), -0.0f);
    EXPECT_EQ (content.waveform.getColumn (2204).getStart(), loop[220499]);
}

TEST_F (EditorContentTest, AFeedTickAllocatesNothing)
{
    // Without the counting hooks the number would say nothing, so the test is skipped and not
    // passed.
    if (!ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is not available in this build";

    content.timerCallback(); // anything lazily set up happens here

    // Counts from its construction on, which leaves out the first tick above and measures the
    // second alone.
    const ScopedAllocationCounter allocations;
    content.timerCallback();
    EXPECT_EQ (allocations.getNumAllocations(), 0u);
}

TEST_F (EditorContentTest, TabOnTheContentItselfMovesFocusToTheFirstDial)
{
    HeadlessWindow window (content);

    // Both directions lead to the first dial, because the content itself has no place in the order
    // of the dials to move on from.
    for (const auto modifiers : {juce::ModifierKeys(), juce::ModifierKeys (juce::ModifierKeys::shiftModifier)})
    {
        content.grabKeyboardFocus();
        ASSERT_TRUE (content.hasKeyboardFocus (false));

        EXPECT_TRUE (content.keyPressed (juce::KeyPress (juce::KeyPress::tabKey, modifiers, 0)));
        EXPECT_TRUE (content.mixDial.hasKeyboardFocus (false));
    }

    // A focused child's Tab is left to the focus traversal.
    content.fbcDial.grabKeyboardFocus();
    // An unused key of a focused child travels up to the content. If the content took Tab there as
    // well, every Tab on a dial would jump back to the first one; returning false leaves the key
    // to JUCE's own traversal.
    EXPECT_FALSE (content.keyPressed (juce::KeyPress (juce::KeyPress::tabKey)));
    EXPECT_TRUE (content.fbcDial.hasKeyboardFocus (false));

    content.grabKeyboardFocus();
    EXPECT_FALSE (content.keyPressed (juce::KeyPress ('a', {}, 'a')));
}

namespace
{
/** Sends a key to the content's window as its window system does: to the focused
    component, then up through its parents. */
void pressKey (juce::Component& window, const juce::KeyPress& key)
{
    window.getPeer()->handleKeyPress (key);
    GuiTest::dispatchPendingMessages(); // as between two keystrokes
}

// Each key goes to whatever has the focus when it arrives, so the first digit opens a dial's entry
// and the following ones land in its editor.
void pressKeys (juce::Component& window, const juce::String& characters)
{
    for (const auto c : characters)
        pressKey (window, juce::KeyPress ((int) c, {}, c));
}

/** The normalised value of a parameter. */
float normalisedValue (PluginProcessor& processor, const char* id)
{
    return processor.parameters.getParameter (id)->getValue();
}
} // namespace

TEST_F (EditorContentTest, TabOrShiftTabInAValueEntryCommitsItAndMovesTheKeyboardToTheNextOrPreviousDial)
{
    struct Case
    {
        const char* name;
        juce::ModifierKeys modifiers;
        const char* neighbourId;
        /** The neighbour's normalised value after typing 1 on it. */
        float typedValue;
    };
    // The neighbours are those on the screen: damp sits at x 230, modRate at 330 and fbc at 130 in
    // the same row. The order in which the children were added would have put modulation after
    // damp. Typing 1 gives 0.01 on fbc, which runs to 100, and 0.2 on modRate.
    const Case cases[] = {
        {"Tab", {}, "modRate", 0.2f},
        {"Shift+Tab", juce::ModifierKeys::shiftModifier, "fbc", 0.01f},
    };

    HeadlessWindow window (content);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Looked up by parameter id, so the case table does not depend on the order of the dials
        // array.
        auto& neighbour = content.dials[EditorLayout::dialIndex (c.neighbourId)];
        content.dampDial.grabKeyboardFocus();
        pressKeys (window, "33");
        ASSERT_TRUE (content.dampDial.textBox.isBeingEdited());

        pressKey (window, juce::KeyPress (juce::KeyPress::tabKey, c.modifiers, 0));
        // No wait is needed: pressKey() has already run the pending messages, and the entry has to
        // be closed and committed by then.
        EXPECT_FALSE (content.dampDial.textBox.isBeingEdited());
        EXPECT_NEAR (normalisedValue (processor, "damp"), 0.33f, 1.0e-6f);
        EXPECT_TRUE (neighbour.hasKeyboardFocus (false));

        // The test does not move the focus itself, so this digit opens the neighbour's entry only
        // if Tab really handed over the keyboard.
        pressKeys (window, "1");
        pressKey (window, juce::KeyPress (juce::KeyPress::returnKey));
        ASSERT_TRUE (GuiTest::dispatchMessagesUntil ([&]
                                                     { return !neighbour.textBox.isBeingEdited(); }));
        EXPECT_NEAR (normalisedValue (processor, c.neighbourId), c.typedValue, 1.0e-6f);
        // Checked again after the neighbour's entry, since keys that still reached the old dial
        // would have changed its value.
        EXPECT_NEAR (normalisedValue (processor, "damp"), 0.33f, 1.0e-6f);
    }
}

// The click that closes an entry gives the keyboard to what it clicked, not back to
// the dial whose entry it closed.
TEST_F (EditorContentTest, AClickOnAnotherDialWhileAValueEntryIsOpenCommitsItAndGivesTheClickedDialTheKeyboard)
{
    HeadlessWindow window (content);
    content.dampDial.grabKeyboardFocus();
    pressKeys (window, "33");
    ASSERT_TRUE (content.dampDial.textBox.isBeingEdited());

    auto* peer = window.getPeer();
    // The centre, (170, 77), is in the content's coordinates and goes to the peer unchanged, which
    // relies on the content lying at the window's origin.
    const auto onFbc = content.fbcDial.getBounds().getCentre().toFloat();
    const auto time = juce::Time::currentTimeMillis();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, onFbc, juce::ModifierKeys::leftButtonModifier,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    // Empty modifiers mean that no button is held, which turns this event into the release. It
    // comes at the same spot 10 ms later, so the pair is a click without any drag that could alter
    // fbc.
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, onFbc, {},
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time + 10);
    GuiTest::dispatchPendingMessages();

    EXPECT_FALSE (content.dampDial.textBox.isBeingEdited());
    EXPECT_NEAR (normalisedValue (processor, "damp"), 0.33f, 1.0e-6f);
    EXPECT_TRUE (content.fbcDial.hasKeyboardFocus (false));
}

TEST_F (EditorContentTest, AHostValueThatIsNotFiniteLeavesEveryControlShowingItsParameter)
{
    // What each control shows of its parameter: knob position and text, or switch state.
    struct Shown
    {
        float normValue;
        juce::String text;
        bool isOn;

        // Compares exactly, and NaN is unequal even to itself: a dial that took NaN over as its
        // position would fail against any snapshot. Fields that a kind of control does not have
        // are filled with the same constants each time and so have no influence.
        bool operator== (const Shown& other) const { return normValue == other.normValue && text == other.text && isOn == other.isOn; }
    };

    std::vector<std::pair<juce::RangedAudioParameter*, std::function<Shown()>>> controls;

    // The lambdas copy the pointer, because the loop variable is gone by the time they are called.
    for (auto* dial : {&content.mixDial, &content.fbcDial, &content.baseDelayDial, &content.dampDial, &content.modulationDial, &content.fxMixDial,
                       &content.modRateDial, &content.gainDial, &content.spreadDial, &content.shapeDial, &content.durationDial})
        controls.emplace_back (&dial->parameter, [dial]
                               { return Shown{dial->normValue, dial->textBox.getText(), false}; });

    for (auto* toggle : {&content.octaveToggle, &content.lockToggle})
        controls.emplace_back (&toggle->parameter, [toggle]
                               { return Shown{0.0f, {}, toggle->isOn}; });

    controls.emplace_back (&content.clearButton.parameter, [this]
                           { return Shown{0.0f, {}, content.clearButton.isOn}; });

    const float nonFiniteValues[]{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity()};

    for (const auto& [parameter, shown] : controls)
    {
        // A host sets a finite value, then one that is not; both notifications arrive
        // on this (the message) thread, so the controls hear of them at once.
        parameter->setValueNotifyingHost (parameter->isBoolean() ? 1.0f - parameter->getDefaultValue() : 0.37f);
        // The snapshot is taken away from the obvious fallbacks: 0.37 is neither end of the range,
        // and a switch stands opposite to its default. A control that reacted to a bad value by
        // resetting to one of these would no longer match.
        const auto before = shown();

        for (const auto value : nonFiniteValues)
        {
            // The three values follow one another without a reset and are compared with the same
            // snapshot, so none of them may leave a trace for the next.
            parameter->setValueNotifyingHost (value);
            EXPECT_TRUE (shown() == before) << parameter->paramID << " given " << value;
        }
    }
}
