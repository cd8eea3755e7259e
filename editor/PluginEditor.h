#pragma once

#include "editor/EditorContent.h"
#include "editor/EditorLnf.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class PluginProcessor;

/** The plug-in's window: the content over its whole area, resizable by the host
    and by a corner with the fixed ratio 640 : 280 between 320 x 140 and 1280 x 560.

    It opens at the size kept in the "editor" child of the processor's parameter
    state (each axis outside its limits falls back to its default alone) and writes
    every new size back there without undo, so that the size travels with the saved
    state and never becomes an undo step. Cmd+Z / Cmd+Shift+Z (Ctrl on Windows and
    Linux) undo and redo parameter changes.

    Message thread only: construction, painting, keys, resizing and destruction.
*/
class PluginEditor : public juce::AudioProcessorEditor
{
public:
    explicit PluginEditor (PluginProcessor& processor);
    ~PluginEditor() override;

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    static constexpr double aspectRatio = 640.0 / 280.0;
    static constexpr int minimumWidth = 320;
    static constexpr int minimumHeight = 140;
    static constexpr int maximumWidth = 1280;
    static constexpr int maximumHeight = 560;

    /** The one look-and-feel of the process, shared by every open editor through a
        juce::SharedResourcePointer: built for the first editor, released with the
        last one (a later editor builds it again).

        While it exists it is the process's default look-and-feel and its default
        sans-serif typeface is the embedded font; on release the default returns to
        JUCE's built-in one. It is created and released on the message thread only
        (it changes the process-wide default, which the message thread owns); the
        shared pointer's own count is guarded by a lock.
    */
    struct SharedLnf
    {
        SharedLnf();
        ~SharedLnf();

        EditorLnf lnf;

        JUCE_DECLARE_NON_COPYABLE (SharedLnf)
    };

    /** The processor's undo manager; used for the undo and redo keys. */
    juce::UndoManager* undoManager;
    EditorContent content;
    juce::SharedResourcePointer<SharedLnf> sharedLnf;

private:
    /** Keeps the editor size in its state. */
    PluginProcessor& pluginProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};
