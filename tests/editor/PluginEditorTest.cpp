/*
 * Opens real editors on a real processor and checks what passes between them: the size kept in the
 * "editor" child of the parameter state, undo and redo by key, and the look-and-feel that open
 * editors share. A stored size has to be in the state before an editor is constructed, since
 * construction reads it and writes back the size actually used. Later resizes go through the
 * editor's constrainer and are stored as well. The default look-and-feel is process-wide, so the
 * fixture saves and restores it around each test.
 */
#include "editor/PluginEditor.h"

#include "editor/MyColours.h"
#include "plugin/PluginProcessor.h"
#include "tests/support/GuiTestHelpers.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <optional>

namespace
{
class PluginEditorTest : public testing::Test
{
protected:
    // The editor's shared look-and-feel replaces the process default while it
    // exists and resets it when it goes; the test program's own default comes back
    // afterwards.
    PluginEditorTest()
        : previousDefault (&juce::LookAndFeel::getDefaultLookAndFeel())
    {
    }

    ~PluginEditorTest() override
    {
        // Runs after the test body's editors are gone, so their own reset of the default cannot
        // overwrite this one.
        juce::LookAndFeel::setDefaultLookAndFeel (previousDefault);
    }

    void storeSize (std::optional<int> width, std::optional<int> height)
    {
        // A ValueTree is a handle to shared data, so edits to this local change the processor's
        // state. The null undo manager keeps them out of the undo history.
        auto tree = processor.parameters.state.getOrCreateChildWithName ("editor", nullptr);
        // Clears what an earlier case or editor stored, so an empty optional really means a
        // missing property.
        tree.removeAllProperties (nullptr);
        if (width)
            tree.setProperty ("width", *width, nullptr);
        if (height)
            tree.setProperty ("height", *height, nullptr);
    }

    // Unlike storeSize, this creates nothing: the tree is invalid until a size has been stored.
    juce::ValueTree sizeTree() { return processor.parameters.state.getChildWithName ("editor"); }

    // Normalised, from 0 to 1, to match what changeMix takes.
    float mixValue() { return processor.parameters.getParameter ("mix")->getValue(); }

    /** Sets "mix" as one undoable step: one gesture, as the editor's controls make it. */
    void changeMix (float normalisedValue)
    {
        auto& mix = *processor.parameters.getParameter ("mix");
        // The attachment expects a value in the parameter's own range, hence the conversion.
        // Passing the undo manager makes the gesture start a new transaction, so successive
        // changes undo one at a time.
        juce::ParameterAttachment (mix, nullptr, &processor.undoManager).setValueAsCompleteGesture (mix.convertFrom0to1 (normalisedValue));
    }

    static juce::String embeddedFontName()
    {
        // The name is read from the embedded font data itself, so the tests need no literal font
        // name.
        const auto typeface = juce::Typeface::createSystemTypefaceFor (BinaryData::FuturaMedium_ttf,
                                                                       (size_t) BinaryData::FuturaMedium_ttfSize);
        return typeface->getName();
    }

    static juce::String defaultSansSerifName()
    {
        // Resolves a font with no explicit typeface through the current default, so the answer
        // changes with the look-and-feel installed.
        return juce::LookAndFeel::getDefaultLookAndFeel().getTypefaceForFont (juce::Font (12.0f))->getName();
    }

    juce::LookAndFeel* previousDefault;
    PluginProcessor processor;
};
} // namespace

TEST_F (PluginEditorTest, TheProcessorCreatesThisEditor)
{
    // The caller owns the editor that createEditor returns.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    EXPECT_NE (dynamic_cast<PluginEditor*> (editor.get()), nullptr);
    EXPECT_TRUE (processor.hasEditor());
}

TEST_F (PluginEditorTest, FirstOpeningWithoutAStoredSizeOpensAtTheDesignSizeAndStoresIt)
{
    // A fresh processor must hold no size, or the test would exercise restoring instead of a first
    // opening.
    ASSERT_FALSE (sizeTree().isValid());

    PluginEditor editor (processor);

    EXPECT_EQ (editor.getWidth(), 640);
    EXPECT_EQ (editor.getHeight(), 280);
    ASSERT_TRUE (sizeTree().isValid());
    EXPECT_EQ ((int) sizeTree().getProperty ("width"), 640);
    EXPECT_EQ ((int) sizeTree().getProperty ("height"), 280);
    EXPECT_EQ (editor.content.getBounds(), editor.getLocalBounds());
    EXPECT_TRUE (editor.content.isVisible());
}

TEST_F (PluginEditorTest, OpensAtTheStoredSizeWithEachAxisCheckedAloneAgainstItsLimits)
{
    // The accepted ranges include their ends: 320 to 1280 wide and 140 to 560 high. A value
    // outside its range falls back to the default for that axis and is not clamped, so 1300 x 300
    // opens at 640 x 300, and 319 x 600 fails on both axes and opens at 640 x 280.
    const struct
    {
        std::optional<int> storedWidth, storedHeight;
        int width, height;
    } cases[] = {
        {1280, 560, 1280, 560},
        {320, 140, 320, 140},
        {1300, 300, 640, 300}, // the ratio is not enforced on opening
        {319, 600, 640, 280},
        {1280, 140, 1280, 140},
        {0, 0, 640, 280},              // what a state without a stored size restores
        {800, std::nullopt, 800, 280}, // a missing property takes its default
        {std::nullopt, 350, 640, 350},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.storedWidth.value_or (-1)) + " x " + juce::String (c.storedHeight.value_or (-1)));
        storeSize (c.storedWidth, c.storedHeight);

        // The editor lives for one iteration, so each case gets a fresh construction that reads
        // its own stored size.
        PluginEditor editor (processor);
        EXPECT_EQ (editor.getWidth(), c.width);
        EXPECT_EQ (editor.getHeight(), c.height);
        // The tree holds the corrected size now, not the rejected one.
        EXPECT_EQ ((int) sizeTree().getProperty ("width"), c.width);
        EXPECT_EQ ((int) sizeTree().getProperty ("height"), c.height);
        EXPECT_EQ (editor.content.getBounds(), editor.getLocalBounds());
    }
}

TEST_F (PluginEditorTest, LaterResizesKeepTheRatioWithinTheLimits)
{
    PluginEditor editor (processor);
    auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getFixedAspectRatio(), 640.0 / 280.0);

    // What the corner and the host ask for, dragging the bottom-right corner.
    const struct
    {
        // In turn: a size already in ratio, two out of ratio, one above both maxima and one below
        // both minima.
        int width, height;
    } requests[] = {{800, 350}, {1000, 300}, {500, 500}, {5000, 3000}, {10, 10}};

    for (const auto& r : requests)
    {
        SCOPED_TRACE (juce::String (r.width) + " x " + juce::String (r.height));
        // The flags are top, left, bottom and right; only the last two are set, which holds the
        // top-left corner still.
        constrainer->setBoundsForComponent (&editor, {0, 0, r.width, r.height}, false, false, true, true);

        EXPECT_GE (editor.getWidth(), 320);
        EXPECT_LE (editor.getWidth(), 1280);
        EXPECT_GE (editor.getHeight(), 140);
        EXPECT_LE (editor.getHeight(), 560);
        // Whole-pixel sizes can miss the ratio slightly: at a height of 140, half a pixel shifts
        // it by about 0.008.
        EXPECT_NEAR ((double) editor.getWidth() / (double) editor.getHeight(), 640.0 / 280.0, 0.01);
        EXPECT_EQ ((int) sizeTree().getProperty ("width"), editor.getWidth());
        EXPECT_EQ ((int) sizeTree().getProperty ("height"), editor.getHeight());
        EXPECT_EQ (editor.content.getBounds(), editor.getLocalBounds());
    }
}

TEST_F (PluginEditorTest, HasAnEighteenPixelResizeCornerOnTopAtTheBottomRight)
{
    PluginEditor editor (processor);
    editor.setSize (800, 350);

    juce::ResizableCornerComponent* corner = nullptr;
    for (auto* child : editor.getChildren())
        if (auto* c = dynamic_cast<juce::ResizableCornerComponent*> (child))
            corner = c;

    ASSERT_NE (corner, nullptr);
    // 800 - 18 = 782 and 350 - 18 = 332, so the corner has followed the resize away from the
    // design size.
    EXPECT_EQ (corner->getBounds(), juce::Rectangle<int> (782, 332, 18, 18));
    EXPECT_TRUE (corner->isAlwaysOnTop());
    // Later children are drawn in front and get the mouse first, so the content must have the
    // lower index.
    EXPECT_GT (editor.getIndexOfChildComponent (corner), editor.getIndexOfChildComponent (&editor.content));
}

TEST_F (PluginEditorTest, CommandZUndoesAndCommandShiftZRedoesParameterChangesButNotResizes)
{
    PluginEditor editor (processor);
    const auto before = mixValue();
    changeMix (0.2f);
    // Resizing after the parameter change matters: if the size were recorded as undoable, the undo
    // below would take back the resize first.
    editor.setSize (800, 350);

    const auto command = juce::ModifierKeys::commandModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;

    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('Z', command, 'z')));
    EXPECT_FLOAT_EQ (mixValue(), before);
    EXPECT_EQ (editor.getWidth(), 800);
    EXPECT_EQ ((int) sizeTree().getProperty ("width"), 800);
    EXPECT_EQ ((int) sizeTree().getProperty ("height"), 350);

    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('Z', command | shift, 'Z')));
    EXPECT_FLOAT_EQ (mixValue(), 0.2f);

    // An empty history still takes the key.
    processor.undoManager.clearUndoHistory();
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('Z', command, 'z')));
    EXPECT_FLOAT_EQ (mixValue(), 0.2f);

    // X11 reports the letter of Ctrl+Z in lower case.
    changeMix (0.4f);
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('z', command, 'z')));
    EXPECT_FLOAT_EQ (mixValue(), 0.2f);
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('z', command | shift, 'Z')));
    EXPECT_FLOAT_EQ (mixValue(), 0.4f);
    // Without the command modifier the key is refused, which leaves it for other handlers.
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress ('z', {}, 'z')));

    EXPECT_FALSE (editor.keyPressed (juce::KeyPress ('Z', {}, 'z')));
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress ('Z', juce::ModifierKeys::altModifier, 'z')));
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress ('Y', command, 'y')));
}

TEST_F (PluginEditorTest, FillsTheWindowBehindTheContentInBabyYellow)
{
    PluginEditor editor (processor);
    // The content covers the whole editor, so it is taken out to expose the background. It is a
    // member, and removing it does not delete it.
    editor.removeChildComponent (&editor.content);

    const auto image = GuiTest::paintToImage (editor);
    EXPECT_EQ (image.getPixelAt (100, 100), MyColours::babyYellow);
}

TEST_F (PluginEditorTest, OpenEditorsShareOneLookAndFeelWithTheEmbeddedFont)
{
    const auto fontName = embeddedFontName();

    // Held by pointer so that the test chooses when each editor closes.
    auto first = std::make_unique<PluginEditor> (processor);
    PluginProcessor otherProcessor;
    auto second = std::make_unique<PluginEditor> (otherProcessor);

    // This object lasts only while an editor holds it; after the second reset the pointer dangles
    // and is not used again.
    auto* shared = &first->sharedLnf->lnf;
    EXPECT_EQ (&second->sharedLnf->lnf, shared);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), shared);
    EXPECT_EQ (&second->content.mixDial.getLookAndFeel(), shared);
    EXPECT_EQ (defaultSansSerifName(), fontName);

    // Closing the editor that opened first must not take the look-and-feel away from the one still
    // open.
    first.reset();
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), shared);
    EXPECT_EQ (&second->content.mixDial.getLookAndFeel(), shared);

    second.reset();
    // Tests the type, not the address, since the old object is gone.
    EXPECT_EQ (dynamic_cast<EditorLnf*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
    // Closing the last editor does not bring back the earlier default, which is why the fixture's
    // destructor does.
    EXPECT_NE (&juce::LookAndFeel::getDefaultLookAndFeel(), previousDefault);

    PluginEditor reopened (processor);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &reopened.sharedLnf->lnf);
    EXPECT_EQ (defaultSansSerifName(), fontName);
}
