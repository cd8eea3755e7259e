#include "editor/EditorLnf.h"

#include "editor/MyColours.h"

EditorLnf::~EditorLnf() = default;

void EditorLnf::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool)
{
    g.setColour (isMouseOver ? MyColours::blue : MyColours::blackGrey);

    const auto width = (float) w;
    const auto height = (float) h;
    const auto thickness = (float) juce::jmin (w, h) * strokeThicknessRatio;

    // A float counter in steps of 0.3 below 1 gives the four positions 0, 0.3, 0.6
    // and 0.9; each draws a pair of strokes one thickness apart.
    for (float i = 0.0f; i < 1.0f; i += 0.3f)
    {
        g.drawLine (width * i, height + 1.0f, width + 1.0f, height * i, thickness);
        g.drawLine (width * i + thickness, height + 1.0f, width + 1.0f, height * i + thickness, thickness);
    }
}
