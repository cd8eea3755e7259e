#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/**
    Makes each change gesture on a parameter one undoable step: when the gesture
    ends, the move from the value the parameter had at its start to the value it has
    at its end is added to the undo manager, in the transaction that is open (the
    editor's controls open a new one as each gesture begins). Undo and redo set the
    parameter back and forth, notifying the host.

    Only gestures count: the values that a host's automation sets arrive without one
    and never enter the history, so an undo reverts what the user did in the editor
    and leaves the automated parameters alone, and a long automated session keeps the
    history as small as the user's own edits.

    Gestures are taken on the message thread only (where the editor makes them and the
    undo manager is used); those on any other thread are ignored. Recording allocates.
*/
class GestureUndoRecorder final : private juce::AudioProcessorParameter::Listener
{
public:
    /** Starts listening to the gestures of every given parameter. */
    GestureUndoRecorder (juce::UndoManager& undoManagerToUse, const juce::Array<juce::AudioProcessorParameter*>& parametersToWatch);
    ~GestureUndoRecorder() override;

private:
    struct Watched
    {
        juce::AudioProcessorParameter* parameter;
        float valueAtGestureStart = 0.0f;
        bool isInGesture = false;
    };

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    juce::UndoManager& undoManager;
    std::vector<Watched> watched;

    JUCE_DECLARE_NON_COPYABLE (GestureUndoRecorder)
};
