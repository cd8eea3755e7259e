// The built bundle's editor open in a host window on an X display, driven by
// synthetic mouse input, with the host calling the plug-in's interfaces directly
// from its own threads. Needs a display (run under xvfb-run) and the XTEST
// extension; skipped without a display.

#include "tests/host/DirectHost.h"
#include "tests/host/DirectHostStates.h"
#include "tools/vst3/PlugFrame.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <memory>

using namespace Steinberg;
using namespace std::chrono_literals;
using corva::test::DirectHostTest;
namespace vst3 = corva::vst3;

namespace
{
using Vst3DirectHostEditor = DirectHostTest;

// The mix dial's cell on the editor's design canvas of 640 x 280, which the editor
// scales to its size (EditorLayout::dialTable in editor/EditorContent.h).
constexpr int designWidth = 640, designHeight = 280;
constexpr int mixDialX = 30, mixDialY = 30, mixDialWidth = 80, mixDialHeight = 95;

/** Xlib's error handler is one for the whole process, the plug-in's connection
    included, and the default one ends the process. Hosts put in their own; the
    framework's windows ask for properties that a server without a window manager
    lacks, which is harmless.
*/
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

struct DisplayCloser
{
    void operator() (Display* display) const { XCloseDisplay (display); }
};

/** The host's top-level window that holds the plug-in's view, at the top-left
    corner of the screen, unmanaged.
*/
class HostWindow
{
public:
    HostWindow (Display& displayToUse, int width, int height)
        : display (displayToUse)
    {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = BlackPixel (&display, DefaultScreen (&display));
        window = XCreateWindow (&display, DefaultRootWindow (&display), 0, 0,
                                static_cast<unsigned> (width), static_cast<unsigned> (height), 0,
                                CopyFromParent, InputOutput, CopyFromParent,
                                CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised (&display, window);
        XSync (&display, False);
    }

    ~HostWindow()
    {
        XDestroyWindow (&display, window);
        XSync (&display, False);
    }

    HostWindow (const HostWindow&) = delete;
    HostWindow& operator= (const HostWindow&) = delete;

    Window getId() const noexcept { return window; }

    void resize (int width, int height)
    {
        XResizeWindow (&display, window, static_cast<unsigned> (width), static_cast<unsigned> (height));
        XSync (&display, False);
    }

    /** Whether a window of the plug-in's shows inside this one. */
    bool holdsAViewableWindow() const
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned numChildren = 0;
        bool found = false;

        if (XQueryTree (&display, window, &root, &parent, &children, &numChildren) != 0)
        {
            for (unsigned i = 0; i < numChildren && !found; ++i)
            {
                XWindowAttributes attributes{};
                found = XGetWindowAttributes (&display, children[i], &attributes) != 0 && attributes.map_state == IsViewable;
            }

            XFree (children);
        }

        return found;
    }

private:
    Display& display;
    Window window = 0;
};

/** Presses the first button at a point of the screen, moves the pointer up by the
    given distance in steps and lets go, servicing the plug-in's run loop between
    the steps as a host's UI thread would.
*/
void dragUp (Display& display, vst3::PlugFrame& frame, int x, int y, int distance)
{
    constexpr int numSteps = 10;
    const auto send = [&]
    {
        XFlush (&display);
        frame.serviceFor (30ms);
    };

    XTestFakeMotionEvent (&display, -1, x, y, CurrentTime);
    send();
    XTestFakeButtonEvent (&display, 1, True, CurrentTime);
    send();

    for (int step = 1; step <= numSteps; ++step)
    {
        XTestFakeMotionEvent (&display, -1, x, y - distance * step / numSteps, CurrentTime);
        send();
    }

    XTestFakeButtonEvent (&display, 1, False, CurrentTime);
    send();
}
} // namespace

TEST_F (Vst3DirectHostEditor, anEditInTheEditorReachesTheHostAfterTwoRestoresAtOnce)
{
    const std::unique_ptr<Display, DisplayCloser> display (XOpenDisplay (nullptr));

    if (display == nullptr)
        GTEST_SKIP() << "no X display; run under xvfb-run";

    XSetErrorHandler (ignoreXError);

    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    ASSERT_TRUE (XTestQueryExtension (display.get(), &eventBase, &errorBase, &major, &minor))
        << "the X server offers no XTEST extension";

    auto plugin = createPlugin();
    ASSERT_NE (plugin, nullptr);
    ASSERT_EQ (plugin->start (48000.0, 64), kResultOk);
    const auto first = corva::test::makeState (*plugin, corva::test::someValues);
    const auto second = corva::test::makeState (*plugin, corva::test::otherValues);
    ASSERT_FALSE (first.empty() || second.empty());

    // The editor in a window of the host's, whose run loop this thread services: the
    // plug-in makes it its message thread, where the editor's edits are told to the
    // host.
    auto view = vst3::ComPtr<IPlugView>::adopt (plugin->getController().createView (Vst::ViewType::kEditor));
    ASSERT_TRUE (view);
    ASSERT_EQ (view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID), kResultTrue);

    ViewRect size{};
    ASSERT_EQ (view->getSize (&size), kResultTrue);
    ASSERT_GT (size.getWidth(), 0);
    ASSERT_GT (size.getHeight(), 0);

    HostWindow window (*display, size.getWidth(), size.getHeight());
    vst3::PlugFrame frame;
    frame.setResizeCallback ([&window] (int width, int height)
                             { window.resize (width, height); });
    ASSERT_EQ (view->setFrame (&frame), kResultTrue);
    ASSERT_EQ (view->attached (reinterpret_cast<void*> (window.getId()), kPlatformTypeX11EmbedWindowID), kResultTrue);

    struct Detach
    {
        IPlugView& view;
        ~Detach()
        {
            view.removed();
            view.setFrame (nullptr);
        }
    } detach{*view.get()};

    ASSERT_TRUE (frame.hasEventHandlers()) << "the plug-in registered nothing with the host's run loop";
    ASSERT_TRUE (frame.serviceUntil ([&window]
                                     { return window.holdsAViewableWindow(); },
                                     20s))
        << "the editor's window never showed";
    frame.serviceFor (300ms);

    ASSERT_EQ (view->getSize (&size), kResultTrue);
    const auto dialX = (mixDialX + mixDialWidth / 2) * size.getWidth() / designWidth;
    const auto dialY = (mixDialY + mixDialHeight / 2) * size.getHeight() / designHeight;

    auto& handler = plugin->getHandler();
    const auto editAfterADrag = [&]
    {
        const auto numBegins = handler.numBeginEdits.load();
        const auto numEdits = handler.numPerformEdits.load();
        const auto numEnds = handler.numEndEdits.load();
        dragUp (*display, frame, dialX, dialY, 40);
        frame.serviceUntil ([&]
                            { return handler.numEndEdits.load() > numEnds; },
                            5s);
        return handler.numBeginEdits.load() > numBegins && handler.numPerformEdits.load() > numEdits && handler.numEndEdits.load() > numEnds;
    };

    // Without this the test below would show nothing: the drag reaches the dial.
    ASSERT_TRUE (editAfterADrag()) << "a drag on the mix dial told the host no edit";

    // Then the host restores on two threads of its own at once, round after round,
    // while this thread waits.
    corva::test::restoreTwoAtOnce (*plugin, first, second, 20);
    frame.serviceFor (200ms);

    EXPECT_TRUE (editAfterADrag()) << "after two restores at once, the editor's edits no longer reach the host";
}
