#include "editor/Dial.h"

#include "editor/MyColours.h"

namespace
{
// The knob sweeps 300 degrees clockwise from lower left over the top to lower
// right; angles are clockwise from 12 o'clock, as Path::addCentredArc takes them.
constexpr float sweepRadians = 5.0f * juce::MathConstants<float>::pi / 3.0f;
constexpr float startAngle = 7.0f * juce::MathConstants<float>::pi / 6.0f;
constexpr float endAngle = 17.0f * juce::MathConstants<float>::pi / 6.0f;
// Gap between the value arc and the track; it closes over the last 0.4 radians.
constexpr float trackGapRadians = 0.2f;

constexpr float dragNormPerPixel = 0.01f;
constexpr float fineDragFactor = 0.1f;
constexpr float focusMarkLength = 5.0f;
constexpr float focusInset = 0.75f;
constexpr float focusThickness = 1.5f;
constexpr float labelHeightRatio = 0.25f;
constexpr float fontHeightRatio = 0.7f;
constexpr int maxNameLength = 13;
constexpr int maxTypedLength = 5;

enum ColourIds
{
    valueArcColourId = 0,
    trackColourId = 1,
    pointerColourId = 2
};

/** Whether the box's open entry holds the keyboard focus: one that Return, Escape or a
    click elsewhere in the window closes does, one that closes because the focus left
    it does not. */
bool isOpenWithKeyboard (const juce::Label& box, const juce::TextEditor& entry)
{
    return box.getCurrentTextEditor() == &entry && entry.hasKeyboardFocus (true);
}

void setPlainFont (juce::Label& label)
{
    const juce::Font font (fontHeightRatio * (float) label.getHeight(), juce::Font::plain);

    if (label.getFont() != font)
        label.setFont (font);
}
} // namespace

Dial::Dial (juce::RangedAudioParameter& param, juce::UndoManager* undoManager)
    : parameter (param)
    // Shows what the parameter holds rather than the notified value, which may be
    // one the parameter refused (a host's value that is not finite).
    , attachment (
          param, [this] (float)
          { parameterChanged (parameter.convertFrom0to1 (parameter.getValue())); },
          undoManager)
{
    textBox.setJustificationType (juce::Justification::centred);
    textBox.setInterceptsMouseClicks (false, false);
    textBox.setColour (juce::Label::outlineWhenEditingColourId, juce::Colours::transparentWhite);

    setWantsKeyboardFocus (true);
    setRepaintsOnMouseActivity (true);

    setColour (valueArcColourId, MyColours::blue);
    setColour (trackColourId, MyColours::babyYellow);
    setColour (pointerColourId, MyColours::midGrey);

    nameLabel.setColour (juce::Label::textColourId, MyColours::grey);
    nameLabel.setText (parameter.getName (maxNameLength), juce::dontSendNotification);
    nameLabel.setJustificationType (juce::Justification::centred);
    nameLabel.setInterceptsMouseClicks (false, false);

    textBox.setColour (juce::Label::textColourId, MyColours::grey);
    textBox.setColour (juce::Label::textWhenEditingColourId, MyColours::grey);
    textBox.onTextChange = [this]
    { textEntered(); };
    // The entry gives the keyboard away as it goes; the keys that follow are the dial's
    // again, unless something else took the keyboard meanwhile.
    textBox.onEntryClosedWithKeyboard = [this]
    {
        if (isShowing() && getCurrentlyFocusedComponent() == nullptr)
            grabKeyboardFocus();
    };

    addAndMakeVisible (nameLabel);
    addAndMakeVisible (textBox);

    attachment.sendInitialUpdate();
}

Dial::~Dial()
{
    // A drag cut short by the dial's destruction still closes its host gesture.
    if (numDragsInProgress > 0)
        attachment.endGesture();
}

void Dial::parameterChanged (float newValue)
{
    normValue = parameter.convertTo0to1 (newValue);
    textBox.setText (valueText(), juce::dontSendNotification);
    repaint();
}

juce::String Dial::valueText() const
{
    return parameter.getCurrentValueAsText();
}

void Dial::setValueAsGesture (float newValue)
{
    if (numDragsInProgress > 0)
        attachment.setValueAsPartOfGesture (newValue);
    else
        attachment.setValueAsCompleteGesture (newValue);
}

void Dial::mouseDown (const juce::MouseEvent& event)
{
    if (numDragsInProgress++ == 0)
        attachment.beginGesture();

    // The pointer hides and the drag goes on past the screen's edge.
    auto source = event.source;
    source.enableUnboundedMouseMovement (true, false);
    lastMousePos = event.position;
}

void Dial::mouseDrag (const juce::MouseEvent& event)
{
    auto delta = (lastMousePos.y - event.position.y) * dragNormPerPixel;

    if (event.mods.isShiftDown())
        delta *= fineDragFactor;

    normValue = juce::jlimit (0.0f, 1.0f, normValue + delta);
    attachment.setValueAsPartOfGesture (parameter.convertFrom0to1 (normValue));
    textBox.setText (valueText(), juce::dontSendNotification);
    lastMousePos = event.position;
}

void Dial::mouseUp (const juce::MouseEvent& event)
{
    if (numDragsInProgress > 0 && --numDragsInProgress == 0)
        attachment.endGesture();

    // The pointer was hidden during the drag; it reappears where it was pressed.
    auto source = event.source;
    source.enableUnboundedMouseMovement (false);
    source.setScreenPosition (source.getLastMouseDownPosition());
}

void Dial::mouseDoubleClick (const juce::MouseEvent&)
{
    normValue = parameter.getDefaultValue();
    setValueAsGesture (parameter.convertFrom0to1 (normValue));
    textBox.setText (valueText(), juce::dontSendNotification);
}

bool Dial::keyPressed (const juce::KeyPress& key)
{
    const auto keyCode = key.getKeyCode();

    if ((keyCode >= '0' && keyCode <= '9') || keyCode == '-' || keyCode == '.')
    {
        textBox.initialText = juce::String::charToString (key.getTextCharacter());
        textBox.showEditor();
        return true;
    }

    // Tab passes through an open entry, which does not use it: it commits the entry as
    // Return does and moves on as Tab does without one.
    if (keyCode == juce::KeyPress::tabKey && textBox.isBeingEdited())
    {
        const SafePointer<Dial> self (this);
        textBox.hideEditor (false);

        if (self != nullptr)
            moveKeyboardFocusToSibling (!key.getModifiers().isShiftDown());

        return true;
    }

    if (keyCode == juce::KeyPress::upKey || keyCode == juce::KeyPress::downKey)
    {
        const auto step = keyStep[key.getModifiers().isShiftDown() ? 1 : 0];
        const auto direction = keyCode == juce::KeyPress::upKey ? 1.0f : -1.0f;
        // The parameter's normalisation limits a step past either end of the range.
        setValueAsGesture (parameter.convertFrom0to1 (normValue) + direction * step);
        return true;
    }

    return false;
}

void Dial::textEntered()
{
    const auto typedValue = parameter.getValueForText (textBox.getText());
    setValueAsGesture (parameter.convertFrom0to1 (typedValue));
    textBox.setText (valueText(), juce::dontSendNotification);
}

void Dial::focusGained (FocusChangeType) { repaint(); }

void Dial::focusLost (FocusChangeType) { repaint(); }

void Dial::resized()
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    focusPath.clear();
    const auto left = focusInset;
    const auto top = focusInset;
    const auto right = focusInset + juce::jmax (0.0f, w - 2.0f * focusInset);
    const auto bottom = focusInset + juce::jmax (0.0f, h - 2.0f * focusInset);
    const auto addMark = [this] (juce::Point<float> a, juce::Point<float> corner, juce::Point<float> b)
    {
        focusPath.startNewSubPath (a);
        focusPath.lineTo (corner);
        focusPath.lineTo (b);
    };
    const auto m = focusMarkLength;
    addMark ({left, top + m}, {left, top}, {left + m, top});
    addMark ({right - m, top}, {right, top}, {right, top + m});
    addMark ({right, bottom - m}, {right, bottom}, {right - m, bottom});
    addMark ({left + m, bottom}, {left, bottom}, {left, bottom - m});

    nameLabel.setBounds (juce::Rectangle<float> (0.0f, 0.0f, w, labelHeightRatio * h).toNearestInt());
    textBox.setBounds (juce::Rectangle<float> (0.0f, 0.75f * h, w, labelHeightRatio * h).toNearestInt());
    setPlainFont (nameLabel);
    setPlainFont (textBox);

    // The middle half, one pixel wider on each side and shifted down by one.
    dialBounds = {-1.0f, labelHeightRatio * h + 1.0f, juce::jmax (0.0f, w + 2.0f), juce::jmax (0.0f, 0.5f * h + 2.0f)};
}

void Dial::paint (juce::Graphics& g)
{
    const auto radius = 0.5f * juce::jmin (dialBounds.getWidth(), dialBounds.getHeight());
    const auto lineWidth = 0.1f * radius;
    const auto arcRadius = radius - lineWidth;
    const auto centre = dialBounds.getCentre();
    const auto angle = normValue * sweepRadians + startAngle;
    const juce::PathStrokeType stroke (lineWidth, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

    const auto gap = angle + trackGapRadians < endAngle - trackGapRadians
                         ? trackGapRadians
                         : (endAngle - angle) / (2.0f * trackGapRadians) * trackGapRadians;
    const auto trackStart = juce::jlimit (startAngle, endAngle, angle + gap);

    juce::Path track;
    track.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, trackStart, endAngle, true);
    g.setColour (findColour (trackColourId));
    g.strokePath (track, stroke);

    juce::Path valueArc;
    valueArc.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, startAngle, angle, true);
    g.setColour (findColour (valueArcColourId));
    g.strokePath (valueArc, stroke);

    juce::Path pointer;
    pointer.addRoundedRectangle (centre.x - 0.75f * lineWidth, centre.y - radius + 0.45f * lineWidth,
                                 1.5f * lineWidth, radius + 0.3f * lineWidth, 0.75f * lineWidth);
    pointer.applyTransform (juce::AffineTransform::rotation (angle, centre.x, centre.y));
    g.setColour (findColour (pointerColourId));
    g.fillPath (pointer);

    if (hasKeyboardFocus (true))
        g.strokePath (focusPath, juce::PathStrokeType (focusThickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

juce::TextEditor* Dial::TextBox::createEditorComponent()
{
    auto* entry = juce::Label::createEditorComponent();
    entry->setJustification (juce::Justification::centred);
    entry->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentWhite);
    entry->setColour (juce::CaretComponent::caretColourId, MyColours::red);
    entry->setInputRestrictions (maxTypedLength, "-0123456789.");
    entry->setIndents (4, 1);
    // The pointer would sit over the box while typing.
    entry->onTextChange = []
    { juce::Desktop::getInstance().getMainMouseSource().hideCursor(); };
    return entry;
}

void Dial::TextBox::editorShown (juce::TextEditor* entry)
{
    // The entry starts with just the character that opened it, caret after it, and no
    // undo history. The text is set without a change message: with one, the entry
    // would also be told of its own text later, asynchronously, and would then set
    // itself back to that one character, dropping every key already queued behind it.
    // The change message goes out as for a typed key, by inserting nothing at the
    // caret.
    entry->clear();
    entry->setText (initialText, false);
    entry->insertTextAtCaret ({});
}

void Dial::TextBox::textEditorReturnKeyPressed (juce::TextEditor& entry)
{
    const auto hadKeyboard = isOpenWithKeyboard (*this, entry);
    const SafePointer<TextBox> self (this);
    juce::Label::textEditorReturnKeyPressed (entry);

    if (self != nullptr && hadKeyboard && onEntryClosedWithKeyboard != nullptr)
        onEntryClosedWithKeyboard();
}

void Dial::TextBox::textEditorEscapeKeyPressed (juce::TextEditor& entry)
{
    const auto hadKeyboard = isOpenWithKeyboard (*this, entry);
    const SafePointer<TextBox> self (this);
    juce::Label::textEditorEscapeKeyPressed (entry);

    if (self != nullptr && hadKeyboard && onEntryClosedWithKeyboard != nullptr)
        onEntryClosedWithKeyboard();
}
