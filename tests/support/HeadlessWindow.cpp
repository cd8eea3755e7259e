/*
 * Puts a component on the desktop without a window system by answering JUCE's peer interface with
 * fixed values or no action. The window's constructor takes the content's size, adds the content
 * and calls addToDesktop, which comes back through createNewPeer for the peer. The peer's own
 * state is one rectangle, from which positions and hit tests are worked out. The content is
 * borrowed: it must outlive the window, which detaches it at the end.
 */
#include "tests/support/HeadlessWindow.h"

namespace
{
class HeadlessPeer : public juce::ComponentPeer
{
public:
    // The bounds are copied here, so the component needs its size before the peer is made.
    HeadlessPeer (juce::Component& comp, int windowStyleFlags)
        : juce::ComponentPeer (comp, windowStyleFlags)
        , bounds (comp.getBounds())
    {
    }

    using juce::ComponentPeer::globalToLocal;
    using juce::ComponentPeer::localToGlobal;

    void* getNativeHandle() const override { return nullptr; }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    void setBounds (const juce::Rectangle<int>& newBounds, bool) override { bounds = newBounds; }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    // With the window at (10, 20), local (3, 4) becomes (13, 24), and globalToLocal reverses it.
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    void setMinimised (bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    // The right and bottom edges lie outside: at 100 by 50, (99, 49) is in and (100, 50) is not.
    bool contains (juce::Point<int> localPos, bool) const override { return bounds.withZeroOrigin().contains (localPos); }
    juce::ComponentPeer::OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return false; }
    void toFront (bool) override {}
    void toBehind (juce::ComponentPeer*) override {}
    bool isFocused() const override { return true; }
    void grabFocus() override {}
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}
    void repaint (const juce::Rectangle<int>&) override {}
    void performAnyPendingRepaintsNow() override {}
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return {"Software Renderer"}; }

private:
    juce::Rectangle<int> bounds;
};
} // namespace

HeadlessWindow::HeadlessWindow (juce::Component& content)
{
    // Each side is at least 1, so an unsized content still gives a window that is not empty.
    setSize (juce::jmax (1, content.getWidth()), juce::jmax (1, content.getHeight()));
    addAndMakeVisible (content);
    setVisible (true);
    addToDesktop (0);
}

HeadlessWindow::~HeadlessWindow()
{
    // The peer refers to this component, so it goes first; the content is then detached, not
    // deleted.
    removeFromDesktop();
    removeAllChildren();
}

juce::ComponentPeer* HeadlessWindow::createNewPeer (int styleFlags, void*)
{
    // The component takes ownership of the peer and deletes it when it leaves the desktop.
    return new HeadlessPeer (*this, styleFlags);
}
