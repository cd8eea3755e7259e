#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PluginProcessor;

/** Thin strip marking where the eight micro-loop voices read in the loop buffer: a
    vertical line one pixel wide per voice, in the voice's colour, as opaque as the
    voice's window level (a silent voice stays faintly visible). Voice 8 is drawn
    last, on top.

    It has no timer: it is drawn whenever the area it lies in is repainted. It reads
    the processor's atomically published positions and levels. Message thread only.
*/
class ReadIndices : public juce::Component
{
public:
    explicit ReadIndices (PluginProcessor& processor);
    ~ReadIndices() override;

    void paint (juce::Graphics& g) override;

    PluginProcessor& processor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReadIndices)
};
