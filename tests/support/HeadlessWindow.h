#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A desktop window without a display: it puts a component on the desktop through
    a peer that draws nothing and always counts as focused, so that the component
    and its children can take keyboard focus in tests that have no window system.
    Message thread only. */
class HeadlessWindow : public juce::Component
{
public:
    /** Puts content into a window of the content's size. */
    explicit HeadlessWindow (juce::Component& content);
    ~HeadlessWindow() override;

protected:
    juce::ComponentPeer* createNewPeer (int styleFlags, void* nativeWindowToAttachTo) override;
};
