/*
 * Turns a gesture's start and end notifications into one undo action that holds both end values.
 * The start stores the parameter's value in its watched entry, and the end compares the present
 * value with it and passes a move to the undo manager. Undo and redo then go through that move
 * alone.
 */
#include "plugin/detail/GestureUndoRecorder.h"

#include <algorithm>

namespace
{
/** One gesture's move of one parameter, in normalised values. */
class ParameterMove final : public juce::UndoableAction
{
public:
    ParameterMove (juce::AudioProcessorParameter& parameterToMove, float fromValue, float toValue)
        : parameter (parameterToMove)
        , from (fromValue)
        , to (toValue)
    {
    }

    // When the move is recorded the parameter is already there: nothing is sent twice.
    bool perform() override { return moveTo (to); }
    bool undo() override { return moveTo (from); }
    int getSizeInUnits() override { return static_cast<int> (sizeof (*this)); }

private:
    bool moveTo (float value)
    {
        // Recording performs the move at once, with the parameter already at its end value, so
        // this test keeps the host from hearing it twice.
        if (parameter.getValue() != value)
            parameter.setValueNotifyingHost (value);

        // A false result would make the undo manager clear its history.
        return true;
    }

    juce::AudioProcessorParameter& parameter;
    const float from;
    const float to;
};
} // namespace

GestureUndoRecorder::GestureUndoRecorder (juce::UndoManager& undoManagerToUse,
                                          const juce::Array<juce::AudioProcessorParameter*>& parametersToWatch)
    : undoManager (undoManagerToUse)
{
    for (auto* parameter : parametersToWatch)
    {
        watched.push_back ({parameter});
        parameter->addListener (this);
    }
}

GestureUndoRecorder::~GestureUndoRecorder()
{
    // The watched parameters must outlive the recorder.
    for (const auto& entry : watched)
        entry.parameter->removeListener (this);
}

void GestureUndoRecorder::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    if (!juce::MessageManager::existsAndIsCurrentThread() || undoManager.isPerformingUndoRedo())
        return;

    const auto entry = std::find_if (watched.begin(), watched.end(), [parameterIndex] (const Watched& w)
                                     { return w.parameter->getParameterIndex() == parameterIndex; });

    if (entry == watched.end())
        return;

    if (gestureIsStarting)
    {
        // Gestures on one parameter do not nest; a second start keeps the first's value.
        if (!entry->isInGesture)
            entry->valueAtGestureStart = entry->parameter->getValue();

        entry->isInGesture = true;
        return;
    }

    // An end without a recorded start has no value to return to.
    if (!entry->isInGesture)
        return;

    entry->isInGesture = false;
    const auto endValue = entry->parameter->getValue();

    // A drag from 0.2 to 0.7 stores both, and undo sends 0.2; a drag that returns to 0.2 adds no
    // step. The undo manager owns the action.
    if (endValue != entry->valueAtGestureStart)
        undoManager.perform (new ParameterMove (*entry->parameter, entry->valueAtGestureStart, endValue));
}
