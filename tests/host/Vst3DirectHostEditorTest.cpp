// The built bundle's editor open in a host window on an X display, driven by
// synthetic mouse and key input, with the host calling the plug-in's interfaces
// directly from its own threads. Needs a display (run under xvfb-run) and the XTEST
// extension; skipped without a display.

#include "tests/host/DirectHost.h"
#include "tests/host/DirectHostStates.h"
#include "tests/support/ScopedWatchdog.h"
#include "tools/vst3/PlugFrame.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace Steinberg;
using namespace std::chrono_literals;
using corva::test::DirectHostTest;
namespace vst3 = corva::vst3;

namespace
{
// Cells on the editor's design canvas of 640 x 280, which the editor scales to its
// size (editor/EditorContent.h): the mix dial, its knob (the middle half of the
// cell, clear of the waveform below) and the lock switch.
constexpr int designWidth = 640, designHeight = 280;

/** A rectangle, on the design canvas or on the screen. */
struct Area
{
    int x, y, width, height;
};

constexpr Area mixDialCell{30, 30, 80, 95};
constexpr Area mixKnobCell{30, 54, 80, 47};
constexpr Area lockToggleCell{530, 155, 80, 48};
constexpr Area fbcDialCell{130, 30, 80, 95};
constexpr Area dampDialCell{230, 30, 80, 95};

/** The knob of a dial's cell: its middle half. */
constexpr Area knobOf (const Area& dialCell)
{
    return {dialCell.x, dialCell.y + dialCell.height / 4, dialCell.width, dialCell.height / 2};
}

/** The value text of a dial's cell: its bottom quarter. */
constexpr Area valueTextOf (const Area& dialCell)
{
    return {dialCell.x, dialCell.y + dialCell.height * 3 / 4, dialCell.width, dialCell.height / 4};
}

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

struct ImageDestroyer
{
    void operator() (XImage* image) const { XDestroyImage (image); }
};

using Snapshot = std::unique_ptr<XImage, ImageDestroyer>;

/** The host's top-level window that holds a plug-in's view, unmanaged, at a place
    of the screen.
*/
class HostWindow
{
public:
    HostWindow (Display& displayToUse, int x, int y, int width, int height)
        : display (displayToUse)
        , left (x)
        , top (y)
    {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = BlackPixel (&display, DefaultScreen (&display));
        window = XCreateWindow (&display, DefaultRootWindow (&display), x, y,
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
    int getX() const noexcept { return left; }
    int getY() const noexcept { return top; }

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
    int left = 0, top = 0;
    Window window = 0;
};

/** An instance's editor view attached to a host window of its own in a frame of the
    host's, the way a host opens a plug-in's window. The frame (with its run loop)
    may be shared by several views. Closing it is what a host does when the user
    closes the window: removed, then no frame, then the last reference.
*/
class OpenView
{
public:
    OpenView (Display& display, vst3::Vst3Plugin& plugin, vst3::PlugFrame& frameToUse, int x, int y)
        : frame (frameToUse)
    {
        view = vst3::ComPtr<IPlugView>::adopt (plugin.getController().createView (Vst::ViewType::kEditor));

        if (!view || view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) != kResultTrue)
            return;

        ViewRect size{};

        if (view->getSize (&size) != kResultTrue || size.getWidth() <= 0 || size.getHeight() <= 0)
            return;

        window = std::make_unique<HostWindow> (display, x, y, size.getWidth(), size.getHeight());

        if (view->setFrame (&frame) != kResultTrue)
            return;

        hasFrame = true;
        isAttached = view->attached (reinterpret_cast<void*> (window->getId()), kPlatformTypeX11EmbedWindowID) == kResultTrue;
    }

    ~OpenView() { close(); }

    OpenView (const OpenView&) = delete;
    OpenView& operator= (const OpenView&) = delete;

    /** Whether the view was made and attached, and its window shows (servicing the
        run loop while it waits).
    */
    bool isShowing()
    {
        return isAttached && frame.serviceUntil ([this]
                                                 { return window->holdsAViewableWindow(); },
                                                 20s);
    }

    HostWindow& getWindow() const noexcept { return *window; }

    /** Where an area of the design canvas lies on the screen at the view's present
        size.
    */
    Area screenAreaOf (const Area& cell) const
    {
        ViewRect size{};
        view->getSize (&size);
        const auto scaleX = [&] (int v)
        { return v * size.getWidth() / designWidth; };
        const auto scaleY = [&] (int v)
        { return v * size.getHeight() / designHeight; };
        return {window->getX() + scaleX (cell.x), window->getY() + scaleY (cell.y), scaleX (cell.width), scaleY (cell.height)};
    }

    /** The centre of an area of the design canvas, in screen coordinates. */
    std::pair<int, int> screenCentreOf (const Area& cell) const
    {
        const auto area = screenAreaOf (cell);
        return {area.x + area.width / 2, area.y + area.height / 2};
    }

    void close()
    {
        if (!view)
            return;

        if (isAttached)
            view->removed();

        if (hasFrame)
            view->setFrame (nullptr);

        isAttached = hasFrame = false;
        view.reset();
    }

    /** Lets go of the view as a host that never closes it does: no removed, no
        setFrame (nullptr), only the last reference.
    */
    void releaseWithoutClosing()
    {
        isAttached = hasFrame = false;
        view.reset();
    }

private:
    vst3::PlugFrame& frame;
    vst3::ComPtr<IPlugView> view;
    std::unique_ptr<HostWindow> window;
    bool hasFrame = false, isAttached = false;
};

/** The host's audio thread: plays blocks of a sine into instances at about the pace
    of real time, and hands one of them a value of the mix parameter as automation
    in its next block when asked.
*/
class AudioThread
{
public:
    static constexpr int32 blockSize = 256;

    explicit AudioThread (std::initializer_list<vst3::Vst3Plugin*> instances)
        : plugins (instances)
        , thread ([this]
                  { run(); })
    {
    }

    ~AudioThread()
    {
        shouldStop = true;
        thread.join();
    }

    AudioThread (const AudioThread&) = delete;
    AudioThread& operator= (const AudioThread&) = delete;

    /** Sets the mix of the instance at this index in the next block. */
    void automateMix (std::size_t instanceIndex, double normalisedValue)
    {
        automatedInstance = instanceIndex;
        automatedMix = normalisedValue;
    }

    bool hasFailed() const noexcept { return failed.load(); }

private:
    void run()
    {
        std::vector<float> left (blockSize), right (blockSize);
        long sample = 0;

        while (!shouldStop)
        {
            const auto mix = automatedMix.exchange (std::numeric_limits<double>::quiet_NaN());

            for (std::size_t i = 0; i < plugins.size(); ++i)
            {
                for (std::size_t s = 0; s < left.size(); ++s)
                    left[s] = right[s] = 0.5f * std::sin (0.03f * static_cast<float> ((sample + static_cast<long> (s)) % 100000));

                auto changes = vst3::ComPtr<vst3::ParameterChanges>::adopt (new vst3::ParameterChanges());

                if (!std::isnan (mix) && i == automatedInstance.load())
                    changes->add (vst3::Vst3Plugin::parameterIdFor ("mix"), 0, mix);

                if (plugins[i]->processStereo (left.data(), right.data(), blockSize, changes.get()) != kResultOk)
                    failed = true;
            }

            sample += blockSize;
            std::this_thread::sleep_for (5ms);
        }
    }

    std::vector<vst3::Vst3Plugin*> plugins;
    std::atomic<bool> shouldStop{false}, failed{false};
    std::atomic<std::size_t> automatedInstance{0};
    std::atomic<double> automatedMix{std::numeric_limits<double>::quiet_NaN()};
    std::thread thread;
};

/** The editor tests: an X display with the XTEST extension, a host frame with its
    run loop, and the synthetic input a user gives.
*/
class Vst3DirectHostEditor : public DirectHostTest
{
protected:
    void SetUp() override
    {
        DirectHostTest::SetUp();

        display.reset (XOpenDisplay (nullptr));

        if (display == nullptr)
            GTEST_SKIP() << "no X display; run under xvfb-run";

        XSetErrorHandler (ignoreXError);

        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        ASSERT_TRUE (XTestQueryExtension (display.get(), &eventBase, &errorBase, &major, &minor))
            << "the X server offers no XTEST extension";
    }

    void TearDown() override
    {
        // No button or key stays down for the next test.
        if (display != nullptr)
            XTestFakeButtonEvent (display.get(), 1, False, CurrentTime);
    }

    /** An instance's editor opened in a window of its own at a place of the screen,
        once it shows and has had a moment to settle; null, with a failure added, when
        it never shows.
    */
    std::unique_ptr<OpenView> openEditor (vst3::Vst3Plugin& plugin, int x = 0, int y = 0)
    {
        auto view = std::make_unique<OpenView> (*display, plugin, frame, x, y);

        if (!view->isShowing())
        {
            ADD_FAILURE() << "the editor's window never showed";
            return nullptr;
        }

        frame.serviceFor (200ms);
        return view;
    }

    /** Sends what was queued and services the run loop for a while, as a host's UI
        thread would between input events.
    */
    void send (std::chrono::milliseconds serviceTime = 30ms)
    {
        XFlush (display.get());
        frame.serviceFor (serviceTime);
    }

    void moveTo (std::pair<int, int> point)
    {
        XTestFakeMotionEvent (display.get(), -1, point.first, point.second, CurrentTime);
        send();
    }

    void press (bool isDown)
    {
        // The server handles the focus change before the press, as it does where a
        // window manager focuses the window it was pressed on and then lets the press
        // through.
        if (isDown && focusTakerOnPress != 0)
            XSetInputFocus (display.get(), focusTakerOnPress, RevertToParent, CurrentTime);

        XTestFakeButtonEvent (display.get(), 1, isDown ? True : False, CurrentTime);
        send();
    }

    void click (std::pair<int, int> point)
    {
        moveTo (point);
        press (true);
        press (false);
    }

    /** Presses the first button at a point, moves the pointer up by the given distance
        in steps and lets go.
    */
    void dragUp (std::pair<int, int> point, int distance)
    {
        constexpr int numSteps = 10;
        moveTo (point);
        press (true);

        for (int step = 1; step <= numSteps; ++step)
            moveTo ({point.first, point.second - distance * step / numSteps});

        press (false);
    }

    /** Presses and lets go of each key in turn, the given keys held around each, all
        queued on the server at once: the plug-in meets them in one burst, or with the
        given gap before each key.
    */
    void typeKeys (std::initializer_list<KeySym> keys, std::initializer_list<KeySym> held = {},
                   std::chrono::milliseconds gap = 0ms)
    {
        for (const auto key : keys)
        {
            for (const auto modifier : held)
                XTestFakeKeyEvent (display.get(), XKeysymToKeycode (display.get(), modifier), True, CurrentTime);

            XTestFakeKeyEvent (display.get(), XKeysymToKeycode (display.get(), key), True, static_cast<unsigned long> (gap.count()));
            XTestFakeKeyEvent (display.get(), XKeysymToKeycode (display.get(), key), False, CurrentTime);

            for (const auto modifier : held)
                XTestFakeKeyEvent (display.get(), XKeysymToKeycode (display.get(), modifier), False, CurrentTime);
        }

        XFlush (display.get());
    }

    /** What the screen shows in an area. */
    Snapshot capture (const Area& area) const
    {
        return Snapshot (XGetImage (display.get(), DefaultRootWindow (display.get()), area.x, area.y,
                                    static_cast<unsigned> (area.width), static_cast<unsigned> (area.height), AllPlanes, ZPixmap));
    }

    static int countChangedPixels (XImage& before, XImage& after)
    {
        int numChanged = 0;

        for (int y = 0; y < before.height; ++y)
            for (int x = 0; x < before.width; ++x)
                numChanged += XGetPixel (&before, x, y) != XGetPixel (&after, x, y) ? 1 : 0;

        return numChanged;
    }

    /** The pixels of a view's area that change while the run loop is serviced for a
        while.
    */
    int countPixelsChangingOver (const OpenView& view, std::chrono::milliseconds duration)
    {
        const auto area = view.screenAreaOf ({0, 0, designWidth, designHeight});
        const auto before = capture (area);
        frame.serviceFor (duration);
        const auto after = capture (area);
        return before != nullptr && after != nullptr ? countChangedPixels (*before, *after) : 0;
    }

    /** Whether a drag on the mix dial of a view tells its instance's host a whole edit:
        begin, perform and end.
    */
    bool dragTellsTheHostAnEdit (OpenView& view, vst3::Vst3Plugin& plugin, int distance = 40)
    {
        auto& handler = plugin.getHandler();
        const auto numBegins = handler.numBeginEdits.load();
        const auto numEdits = handler.numPerformEdits.load();
        const auto numEnds = handler.numEndEdits.load();
        dragUp (view.screenCentreOf (mixDialCell), distance);
        frame.serviceUntil ([&]
                            { return handler.numEndEdits.load() > numEnds; },
                            5s);
        return handler.numBeginEdits.load() > numBegins && handler.numPerformEdits.load() > numEdits && handler.numEndEdits.load() > numEnds;
    }

    std::unique_ptr<Display, DisplayCloser> display;
    vst3::PlugFrame frame;
    /** A window that takes the X input focus before every press of the button, or 0:
        in Ardour, the window manager focuses the host's plug-in window, a parent of
        the editor's, on every click in it. */
    Window focusTakerOnPress = 0;
};

const Vst::ParamID mixId = vst3::Vst3Plugin::parameterIdFor ("mix");
const Vst::ParamID lockId = vst3::Vst3Plugin::parameterIdFor ("buff_lock");
} // namespace

TEST_F (Vst3DirectHostEditor, anEditInTheEditorReachesTheHostAfterTwoRestoresAtOnce)
{
    auto plugin = createPlugin();
    ASSERT_NE (plugin, nullptr);
    ASSERT_EQ (plugin->start (48000.0, 64), kResultOk);
    const auto first = corva::test::makeState (*plugin, corva::test::someValues);
    const auto second = corva::test::makeState (*plugin, corva::test::otherValues);
    ASSERT_FALSE (first.empty() || second.empty());

    // The editor in a window of the host's, whose run loop this thread services: the
    // plug-in makes it its message thread, where the editor's edits are told to the
    // host.
    OpenView view (*display, *plugin, frame, 0, 0);
    frame.setResizeCallback ([&view] (int width, int height)
                             { view.getWindow().resize (width, height); });
    ASSERT_TRUE (frame.hasEventHandlers()) << "the plug-in registered nothing with the host's run loop";
    ASSERT_TRUE (view.isShowing()) << "the editor's window never showed";
    frame.serviceFor (300ms);

    // Without this the test below would show nothing: the drag reaches the dial.
    ASSERT_TRUE (dragTellsTheHostAnEdit (view, *plugin)) << "a drag on the mix dial told the host no edit";

    // Then the host restores on two threads of its own at once, round after round,
    // while this thread waits.
    corva::test::restoreTwoAtOnce (*plugin, first, second, 20);
    frame.serviceFor (200ms);

    EXPECT_TRUE (dragTellsTheHostAnEdit (view, *plugin)) << "after two restores at once, the editor's edits no longer reach the host";
}

namespace
{
/** How a host that tears an instance down with its editor still open lets go of the
    view afterwards. */
struct TeardownCase
{
    const char* name;
    /** Whether the host keeps servicing its run loop after the instance is gone, and
        then closes the view; else it drops the view at once without closing it. */
    bool closesTheViewLater;
};

class Vst3DirectHostEditorTeardown : public Vst3DirectHostEditor,
                                     public ::testing::WithParamInterface<TeardownCase>
{
};
} // namespace

// Hosts tear down in other orders than closing the window first: crash recovery and
// closing a project terminate and release the component and the controller while the
// view is still open, and some drop the view without removed(). The editor must go
// with the view and never reach a processor or parameter that is gone.
TEST_P (Vst3DirectHostEditorTeardown, anInstanceTerminatedAndReleasedWithItsViewOpenLeavesTheEditorSafe)
{
    std::optional<testsupport::ScopedWatchdog> watchdog;
    watchdog.emplace (60s, "opening the editor");

    auto plugin = createStartedPlugin (AudioThread::blockSize);
    ASSERT_NE (plugin, nullptr);
    const auto view = openEditor (*plugin);
    ASSERT_NE (view, nullptr);

    watchdog.emplace (60s, "terminating and releasing the instance with its view open");
    plugin.reset();

    if (GetParam().closesTheViewLater)
    {
        // The editor's timers and repaints keep running in the host's run loop.
        watchdog.emplace (60s, "servicing the run loop of a view whose instance is gone");
        frame.serviceFor (500ms);

        watchdog.emplace (60s, "closing the view");
        view->close();
    }
    else
    {
        watchdog.emplace (60s, "releasing the view without closing it");
        view->releaseWithoutClosing();
    }

    watchdog.emplace (60s, "servicing the run loop after the view is gone");
    frame.serviceFor (100ms);

    // The module still makes instances whose editor opens.
    watchdog.emplace (60s, "opening an editor of a new instance");
    auto next = createStartedPlugin (AudioThread::blockSize);
    ASSERT_NE (next, nullptr);
    EXPECT_NE (openEditor (*next), nullptr);
}

INSTANTIATE_TEST_SUITE_P (, Vst3DirectHostEditorTeardown,
                          ::testing::Values (TeardownCase{"viewClosedLater", true},
                                             TeardownCase{"viewReleasedWithoutClosing", false}),
                          [] (const auto& testCase)
                          { return std::string (testCase.param.name); });

// Two instances' editors open in one host with one run loop, as hosts give every
// plug-in window: closing one must leave the other working.
TEST_F (Vst3DirectHostEditor, closingOneOfTwoEditorsLeavesTheOtherAnimatingEditingAndFollowingAutomation)
{
    auto first = createStartedPlugin (AudioThread::blockSize);
    auto second = createStartedPlugin (AudioThread::blockSize);
    ASSERT_TRUE (first != nullptr && second != nullptr);
    AudioThread audio ({first.get(), second.get()});

    const auto firstView = openEditor (*first, 0, 0);
    const auto secondView = openEditor (*second, 0, 320);
    ASSERT_TRUE (firstView != nullptr && secondView != nullptr);

    // The loop's waveform and the voices' positions move while audio plays.
    ASSERT_GT (countPixelsChangingOver (*secondView, 400ms), 0) << "the editor does not animate even with both open";

    firstView->close();
    frame.serviceFor (100ms);

    EXPECT_GT (countPixelsChangingOver (*secondView, 400ms), 0) << "the remaining editor stopped animating";
    EXPECT_TRUE (dragTellsTheHostAnEdit (*secondView, *second)) << "the remaining editor ignores drags";

    // The host automates the mix far from where the drag left it: the knob moves.
    frame.serviceFor (200ms);
    const auto knob = secondView->screenAreaOf (mixKnobCell);
    const auto before = capture (knob);
    audio.automateMix (1, second->getParameter (mixId) > 0.5 ? 0.05 : 0.95);
    frame.serviceFor (400ms);
    const auto after = capture (knob);
    ASSERT_TRUE (before != nullptr && after != nullptr);
    EXPECT_GT (countChangedPixels (*before, *after), 0) << "the remaining editor no longer follows automation";
    EXPECT_FALSE (audio.hasFailed());
}

// Under X11 the framework reports the letter of Ctrl+Z in lower case and that of
// Ctrl+Shift+Z in upper case.
TEST_F (Vst3DirectHostEditor, ctrlZUndoesAnEditAndCtrlShiftZRedoesIt)
{
    auto plugin = createStartedPlugin (AudioThread::blockSize);
    ASSERT_NE (plugin, nullptr);
    const auto view = openEditor (*plugin);
    ASSERT_NE (view, nullptr);

    const auto original = plugin->getParameter (mixId);
    ASSERT_TRUE (dragTellsTheHostAnEdit (*view, *plugin));
    const auto dragged = plugin->getParameter (mixId);
    ASSERT_NE (dragged, original);

    typeKeys ({XK_z}, {XK_Control_L});
    EXPECT_TRUE (frame.serviceUntil ([&]
                                     { return plugin->getParameter (mixId) == original; },
                                     3s))
        << "Ctrl+Z left the mix at " << plugin->getParameter (mixId);

    typeKeys ({XK_z}, {XK_Control_L, XK_Shift_L});
    EXPECT_TRUE (frame.serviceUntil ([&]
                                     { return plugin->getParameter (mixId) == dragged; },
                                     3s))
        << "Ctrl+Shift+Z left the mix at " << plugin->getParameter (mixId);
}

namespace
{
struct TypingCase
{
    const char* name;
    /** The time between two keys. */
    std::chrono::milliseconds keyGap;
    /** How long the host's UI thread is busy elsewhere while the keys queue up. */
    std::chrono::milliseconds busyTime;
};

class Vst3DirectHostEditorTyping : public Vst3DirectHostEditor,
                                   public ::testing::WithParamInterface<TypingCase>
{
};
} // namespace

// A value typed on a focused dial commits exactly what was typed, however fast the
// keys come and whatever the UI thread was doing meanwhile.
TEST_P (Vst3DirectHostEditorTyping, aValueTypedFastIsCommittedWhole)
{
    auto plugin = createStartedPlugin (AudioThread::blockSize);
    ASSERT_NE (plugin, nullptr);
    const auto view = openEditor (*plugin);
    ASSERT_NE (view, nullptr);

    click (view->screenCentreOf (mixDialCell));
    frame.serviceFor (100ms);

    typeKeys ({XK_4, XK_2, XK_period, XK_7, XK_Return}, {}, GetParam().keyGap);

    if (GetParam().busyTime.count() > 0)
        std::this_thread::sleep_for (GetParam().busyTime);

    // 42.7 % of the range 0 to 100.
    EXPECT_TRUE (frame.serviceUntil ([&]
                                     { return std::abs (plugin->getParameter (mixId) - 0.427) < 1.0e-6; },
                                     3s))
        << "typing 42.7 left the mix at " << plugin->getParameter (mixId) * 100.0 << " %";
}

INSTANTIATE_TEST_SUITE_P (, Vst3DirectHostEditorTyping,
                          ::testing::Values (TypingCase{"inOneBurst", 0ms, 0ms},
                                             TypingCase{"twoMillisecondsApart", 2ms, 0ms},
                                             TypingCase{"whileTheUiThreadIsBusy", 0ms, 300ms}),
                          [] (const auto& testCase)
                          { return std::string (testCase.param.name); });

// A click whose button goes up after the editor under it was closed: its release
// goes to a window that is gone.
TEST_F (Vst3DirectHostEditor, theFirstClickInAnEditorCountsAfterAnotherClosedUnderAHeldButton)
{
    auto plugin = createStartedPlugin (AudioThread::blockSize);
    ASSERT_NE (plugin, nullptr);

    {
        const auto view = openEditor (*plugin);
        ASSERT_NE (view, nullptr);
        const auto [x, y] = view->screenCentreOf (mixDialCell);
        moveTo ({x, y});
        press (true);
        moveTo ({x, y - 10});
    }

    frame.serviceFor (100ms);
    press (false);
    frame.serviceFor (100ms);

    const auto view = openEditor (*plugin);
    ASSERT_NE (view, nullptr);

    const auto wasLocked = plugin->getParameter (lockId);
    click (view->screenCentreOf (lockToggleCell));
    EXPECT_TRUE (frame.serviceUntil ([&]
                                     { return plugin->getParameter (lockId) != wasLocked; },
                                     2s))
        << "the first click on the lock switch was ignored";
}

// A host may pass any number as the content scale factor; only a positive one means
// a size.
TEST_F (Vst3DirectHostEditor, aContentScaleFactorThatIsNotPositiveIsIgnored)
{
    auto plugin = createPlugin();
    ASSERT_NE (plugin, nullptr);
    auto view = vst3::ComPtr<IPlugView>::adopt (plugin->getController().createView (Vst::ViewType::kEditor));
    ASSERT_TRUE (view);
    auto scaling = vst3::ComPtr<IPlugViewContentScaleSupport>::query (view.get());
    ASSERT_TRUE (scaling);

    ViewRect original{};
    ASSERT_EQ (view->getSize (&original), kResultTrue);

    for (const auto factor : {0.0f, -1.0f, -0.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        scaling->setContentScaleFactor (factor);
        ViewRect size{};
        EXPECT_EQ (view->getSize (&size), kResultTrue);
        EXPECT_EQ (size.getWidth(), original.getWidth()) << "after a factor of " << factor;
        EXPECT_EQ (size.getHeight(), original.getHeight()) << "after a factor of " << factor;
    }

    // A factor that means a size still applies.
    EXPECT_EQ (scaling->setContentScaleFactor (2.0f), kResultTrue);
    ViewRect doubled{};
    ASSERT_EQ (view->getSize (&doubled), kResultTrue);
    EXPECT_EQ (doubled.getWidth(), 2 * original.getWidth());
    EXPECT_EQ (doubled.getHeight(), 2 * original.getHeight());
}

TEST_F (Vst3DirectHostEditor, aStateLoadedUnderTheHostsOwnLockIsToldOnTheHostsThreadWhenItServicesTheRunLoop)
{
    const auto saved = corva::test::makeStateOfANewInstance (*module, corva::test::someValues);
    ASSERT_FALSE (saved.empty());

    // With its editor open, the plug-in's messages run where this thread services the
    // run loop. The host holds its lock while it loads the state, and its handler
    // takes the same lock.
    auto plugin = createPlugin (vst3::Vst3Plugin::Connection::direct, corva::test::hostThatLocksAroundLoads);
    ASSERT_NE (plugin, nullptr);
    const auto view = openEditor (*plugin);
    ASSERT_NE (view, nullptr);

    corva::test::HostLock hostLock;
    std::thread::id restartThread;
    auto& handler = plugin->getHandler();
    handler.setRestartCallback ([&] (int32)
                                {
                                    const std::lock_guard<corva::test::HostLock> guard (hostLock);
                                    restartThread = std::this_thread::get_id(); });

    {
        const testsupport::ScopedWatchdog watchdog (60s, "loading a state while the host holds the lock that its handler takes");
        const std::lock_guard<corva::test::HostLock> guard (hostLock);
        ASSERT_EQ (plugin->loadState (saved), kResultOk);
    }

    EXPECT_EQ (handler.numRestarts.load(), 0) << "the host was told before it serviced its run loop";
    ASSERT_TRUE (frame.serviceUntil ([&handler]
                                     { return handler.numRestarts.load() > 0; },
                                     20s))
        << "servicing the run loop never told the host that the parameter values changed";
    EXPECT_NE (handler.restartFlags.load() & Vst::kParamValuesChanged, 0);
    EXPECT_EQ (restartThread, std::this_thread::get_id()) << "the host was told on a thread other than its own";
}

TEST_F (Vst3DirectHostEditor, withItsEditorOpenAHostThatHoldsNoLockAroundALoadIsToldInsideTheLoadOnItsOwnThread)
{
    const auto saved = corva::test::makeStateOfANewInstance (*module, corva::test::someValues);
    ASSERT_FALSE (saved.empty());

    auto plugin = createPlugin();
    ASSERT_NE (plugin, nullptr);
    const auto view = openEditor (*plugin);
    ASSERT_NE (view, nullptr);

    std::atomic<bool> isToldOnThisThread{false};
    auto& handler = plugin->getHandler();
    const auto thisThread = std::this_thread::get_id();
    handler.setRestartCallback ([&] (int32)
                                { isToldOnThisThread = std::this_thread::get_id() == thisThread; });

    ASSERT_EQ (plugin->loadState (saved), kResultOk);
    EXPECT_EQ (handler.numRestarts.load(), 1) << "the host was not told inside the load";
    EXPECT_NE (handler.restartFlags.load() & Vst::kParamValuesChanged, 0);
    EXPECT_TRUE (isToldOnThisThread.load()) << "the host was told on a thread other than its own";

    // Nothing more arrives while the host services its run loop.
    frame.serviceUntil ([]
                        { return false; },
                        200ms);
    EXPECT_EQ (handler.numRestarts.load(), 1);
}

namespace
{
/** Which window of the host holds the X input focus while the user clicks in the
    editor. */
struct FocusCase
{
    const char* name;
    /** Whether the host's window (the parent of the editor's) takes the focus before
        every press, as Ardour's window does under a window manager; else the editor's
        own window keeps what it asked for. */
    bool hostWindowTakesFocus;
};

/** One instance's editor, clicked and typed into as a user does, with the focus held
    as the case says. */
class Vst3DirectHostEditorKeyboard : public Vst3DirectHostEditor,
                                     public ::testing::WithParamInterface<FocusCase>
{
protected:
    /** The parameter of every dial; a case checks that those it does not set stay. */
    static constexpr const char* dialIds[] = {"mix", "fbc", "baseDelay", "damp", "modulation", "fx_mix",
                                              "modRate", "gain", "spread", "shape", "duration"};

    /** A started instance with its editor open; false, with a failure added, when it
        did not open. */
    bool openInstance()
    {
        view.reset();
        plugin = createStartedPlugin (AudioThread::blockSize);

        if (plugin == nullptr)
            return false;

        view = openEditor (*plugin);

        if (view == nullptr)
            return false;

        focusTakerOnPress = GetParam().hostWindowTakesFocus ? view->getWindow().getId() : 0;
        return true;
    }

    double valueOf (const char* id) const { return plugin->getParameter (vst3::Vst3Plugin::parameterIdFor (id)); }

    /** Every dial's value, by position in dialIds. */
    std::vector<double> dialValues() const
    {
        std::vector<double> values;

        for (const auto* id : dialIds)
            values.push_back (valueOf (id));

        return values;
    }

    /** Whether a parameter reaches a normalised value within a few seconds. */
    bool reaches (const char* id, double expected)
    {
        return frame.serviceUntil ([&]
                                   { return std::abs (valueOf (id) - expected) < 1.0e-6; },
                                   3s);
    }

    /** Types keys and services the run loop until a parameter holds a value; false
        when it never does. */
    bool typeAndWait (std::initializer_list<KeySym> keys, const char* id, double expected,
                      std::initializer_list<KeySym> held = {})
    {
        typeKeys (keys, held);
        return reaches (id, expected);
    }

    /** Whether every dial but the given ones still holds its value, after time for
        stray keys to arrive. */
    ::testing::AssertionResult othersUnchanged (const std::vector<double>& before,
                                                std::initializer_list<std::string> changedIds)
    {
        frame.serviceFor (200ms);
        const auto after = dialValues();

        for (std::size_t i = 0; i < before.size(); ++i)
            if (std::find (changedIds.begin(), changedIds.end(), dialIds[i]) == changedIds.end() && after[i] != before[i])
                return ::testing::AssertionFailure() << dialIds[i] << " changed from " << before[i] << " to " << after[i];

        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<vst3::Vst3Plugin> plugin;
    std::unique_ptr<OpenView> view;
};
} // namespace

// A click gives the clicked dial the keyboard, also after another dial had it from a
// click or a drag (whose pointer was hidden and put back): digits and Return then
// set that dial and no other.
TEST_P (Vst3DirectHostEditorKeyboard, aValueTypedAfterAClickGoesToTheClickedDialAlone)
{
    struct Case
    {
        const char* name;
        /** What the user did on the fbc dial before clicking the damp dial. */
        bool isDrag;
    };

    for (const auto& c : {Case{"a click on fbc", false}, Case{"a drag on fbc", true}})
    {
        SCOPED_TRACE (std::string ("after ") + c.name);
        ASSERT_TRUE (openInstance());

        if (c.isDrag)
            dragUp (view->screenCentreOf (knobOf (fbcDialCell)), 12);
        else
            click (view->screenCentreOf (valueTextOf (fbcDialCell)));

        frame.serviceFor (100ms);
        const auto before = dialValues();

        click (view->screenCentreOf (valueTextOf (dampDialCell)));
        frame.serviceFor (100ms);

        EXPECT_TRUE (typeAndWait ({XK_3, XK_3, XK_Return}, "damp", 0.33))
            << "typing 33 on the clicked damp dial left it at " << valueOf ("damp") * 100.0 << " %";
        EXPECT_TRUE (othersUnchanged (before, {"damp"}));
    }
}

// The keyboard stays with a dial after its entry closes: undo, arrows and digits act
// on it as before the entry, however the entry closed.
TEST_P (Vst3DirectHostEditorKeyboard, afterAnEntryClosesTheKeysActOnItsDial)
{
    struct Case
    {
        const char* name;
        KeySym closingKey;
        /** The mix after 4, 2 and the closing key, from 51 %. */
        double closedValue;
        /** The mix after Ctrl+Z then: before the entry, or before the Up ahead of a
            cancelled one. */
        double undoneValue;
    };

    for (const auto& c : {Case{"Return", XK_Return, 0.42, 0.51}, Case{"Escape", XK_Escape, 0.51, 0.50}})
    {
        SCOPED_TRACE (std::string ("entry closed by ") + c.name);
        ASSERT_TRUE (openInstance());
        click (view->screenCentreOf (valueTextOf (mixDialCell)));
        frame.serviceFor (100ms);

        ASSERT_TRUE (typeAndWait ({XK_Up}, "mix", 0.51)) << "Up on the clicked mix dial left it at " << valueOf ("mix");
        const auto before = dialValues();
        typeKeys ({XK_4, XK_2, c.closingKey});
        ASSERT_TRUE (reaches ("mix", c.closedValue)) << "the entry left the mix at " << valueOf ("mix");
        frame.serviceFor (100ms);

        EXPECT_TRUE (typeAndWait ({XK_z}, "mix", c.undoneValue, {XK_Control_L}))
            << "Ctrl+Z after the entry left the mix at " << valueOf ("mix");
        EXPECT_TRUE (typeAndWait ({XK_Up}, "mix", c.undoneValue + 0.01))
            << "Up after the entry left the mix at " << valueOf ("mix");
        EXPECT_TRUE (typeAndWait ({XK_Down}, "mix", c.undoneValue))
            << "Down after the entry left the mix at " << valueOf ("mix");
        EXPECT_TRUE (typeAndWait ({XK_7, XK_Return}, "mix", 0.07))
            << "typing 7 after the entry left the mix at " << valueOf ("mix");
        EXPECT_TRUE (othersUnchanged (before, {"mix"}));
    }
}

// Tab and Shift+Tab in an open entry commit it and give the keyboard to the next or
// the previous dial, as they move it when no entry is open.
TEST_P (Vst3DirectHostEditorKeyboard, tabInAnEntryCommitsItAndMovesToTheNextDial)
{
    struct Case
    {
        const char* name;
        bool withShift;
        /** The neighbour of the damp dial that way, and its value after typing 1. */
        const char* neighbourId;
        double neighbourValue;
    };

    for (const auto& c : {Case{"Tab", false, "modRate", 0.2}, Case{"Shift+Tab", true, "fbc", 0.01}})
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (openInstance());
        click (view->screenCentreOf (valueTextOf (dampDialCell)));
        frame.serviceFor (100ms);
        const auto before = dialValues();

        typeKeys ({XK_3, XK_3});
        frame.serviceFor (100ms);

        if (c.withShift)
            typeKeys ({XK_Tab}, {XK_Shift_L});
        else
            typeKeys ({XK_Tab});

        EXPECT_TRUE (reaches ("damp", 0.33)) << c.name << " in the entry left the damp at " << valueOf ("damp") * 100.0 << " %";
        frame.serviceFor (100ms);

        EXPECT_TRUE (typeAndWait ({XK_1, XK_Return}, c.neighbourId, c.neighbourValue))
            << "typing 1 after " << c.name << " left " << c.neighbourId << " at " << valueOf (c.neighbourId);
        EXPECT_NEAR (valueOf ("damp"), 0.33, 1.0e-6);
        EXPECT_TRUE (othersUnchanged (before, {"damp", c.neighbourId}));
    }
}

INSTANTIATE_TEST_SUITE_P (, Vst3DirectHostEditorKeyboard,
                          ::testing::Values (FocusCase{"editorWindowHoldsTheFocus", false},
                                             FocusCase{"hostWindowTakesTheFocusOnEveryClick", true}),
                          [] (const auto& testCase)
                          { return std::string (testCase.param.name); });
