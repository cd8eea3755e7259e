#include "editor/PluginEditor.h"

#include "editor/MyColours.h"
#include "plugin/PluginProcessor.h"

#include <BinaryData.h>

//==============================================================================
juce::AudioProcessorEditor* PluginProcessor::createEditor()
{
    return new PluginEditor (*this);
}

//==============================================================================
PluginEditor::SharedLnf::SharedLnf()
{
    // A font that cannot be read leaves the platform's default sans-serif in place.
    if (auto typeface = juce::Typeface::createSystemTypefaceFor (BinaryData::FuturaMedium_ttf,
                                                                 (size_t) BinaryData::FuturaMedium_ttfSize))
        lnf.setDefaultSansSerifTypeface (typeface);

    juce::LookAndFeel::setDefaultLookAndFeel (&lnf);
}

PluginEditor::SharedLnf::~SharedLnf()
{
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    // Fonts resolved while the embedded typeface was the default stay in JUCE's
    // typeface cache; dropping them releases the typeface with the look-and-feel.
    juce::Typeface::clearTypefaceCache();
}

//==============================================================================
PluginEditor::PluginEditor (PluginProcessor& owner)
    : juce::AudioProcessorEditor (owner)
    , undoManager (&owner.undoManager)
    , content (owner.parameters, owner.undoManager, owner)
    , pluginProcessor (owner)
{
    setResizable (true, true);

    if (auto* sizeConstrainer = getConstrainer())
    {
        sizeConstrainer->setFixedAspectRatio (aspectRatio);
        sizeConstrainer->setSizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    }

    // Each axis is checked alone, and the opened size is not fitted to the ratio:
    // the ratio and the limits govern later resizes.
    auto [width, height] = pluginProcessor.getEditorSize();

    if (width < minimumWidth || width > maximumWidth)
        width = PluginProcessor::defaultEditorWidth;

    if (height < minimumHeight || height > maximumHeight)
        height = PluginProcessor::defaultEditorHeight;

    // This lays out the content and stores the size back.
    setSize (width, height);

    content.setSize (getWidth(), getHeight());
    addAndMakeVisible (content);
}

PluginEditor::~PluginEditor() = default;

void PluginEditor::paint (juce::Graphics& g)
{
    g.fillAll (MyColours::babyYellow);
}

bool PluginEditor::keyPressed (const juce::KeyPress& key)
{
    // The letter comes in either case: X11, for one, reports Ctrl+Z with a lower-case
    // 'z' and Ctrl+Shift+Z with an upper-case one.
    const auto keyCode = key.getKeyCode();

    if ((keyCode != 'Z' && keyCode != 'z') || !key.getModifiers().isCommandDown())
        return false;

    if (key.getModifiers().isShiftDown())
        undoManager->redo();
    else
        undoManager->undo();

    return true;
}

void PluginEditor::resized()
{
    content.setBounds (getLocalBounds());

    // Never an undo step, so undo never resizes. The processor stores it under the lock
    // that its state saves and restores take, which may run on other threads.
    pluginProcessor.setEditorSize (getWidth(), getHeight());
}
