#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's look-and-feel: JUCE's stock V4 scheme, with the resize corner drawn
    as pairs of diagonal strokes. Its default sans-serif typeface is set by whoever
    installs it (the editor sets the embedded font). Message thread only.
*/
class EditorLnf : public juce::LookAndFeel_V4
{
public:
    EditorLnf() = default;
    ~EditorLnf() override;

    /** Eight parallel diagonal strokes in pairs across the corner, blue while the mouse
        is over the corner or dragging it (the corner reports both as isMouseOver). */
    void drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging) override;

    /** Stroke thickness as a share of the corner's smaller side. */
    static constexpr float strokeThicknessRatio = 0.07f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorLnf)
};
