#pragma once

#include "tools/vst3/Vst3Sdk.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

namespace corva::vst3
{

/**
    The frame that a host gives an editor view (IPlugView::setFrame), with the run
    loop that hosts on Linux offer through it: the view asks the frame to resize it, and
    registers the file descriptors and timers that the host's UI thread must service.

    A plug-in that finds the run loop makes the thread that attaches its view its
    message thread; that thread must then call service() regularly, or the plug-in's
    windows, timers and messages stand still.

    The host owns the frame, which must outlive every view given it: reference counts
    do not end its life (the framework's client layer asks the frame for its run loop
    and never releases what it got). Registration may come from any thread. The
    handlers are held without a reference, as the plug-in unregisters them before they
    go.
*/
class PlugFrame final : public Steinberg::IPlugFrame, public Steinberg::Linux::IRunLoop
{
public:
    /** Called in resizeView with the size the view asks for, before the frame tells
        the view its new size: resize the window that holds the view there.
    */
    using ResizeCallback = std::function<void (int width, int height)>;

    PlugFrame() = default;
    virtual ~PlugFrame() = default;

    PlugFrame (const PlugFrame&) = delete;
    PlugFrame& operator= (const PlugFrame&) = delete;

    void setResizeCallback (ResizeCallback callback) { onResize = std::move (callback); }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API resizeView (Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;

    Steinberg::tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler* handler, Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler* handler, Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler* handler) override;

    /** Waits at most timeoutMs for a registered descriptor to become readable or for a
        timer to fall due, and calls the handlers of those that did, on the calling
        thread. Returns the number of handlers called.
    */
    int service (int timeoutMs);

    /** Services the loop until the given time has passed. */
    void serviceFor (std::chrono::milliseconds duration);

    /** Services the loop until the condition holds (checked between services) or the
        time has passed; answers the condition.
    */
    bool serviceUntil (const std::function<bool()>& condition, std::chrono::milliseconds limit);

    /** Whether the plug-in has registered a descriptor to watch. */
    bool hasEventHandlers() const;

private:
    ResizeCallback onResize;

    using Clock = std::chrono::steady_clock;

    struct Watch
    {
        Steinberg::Linux::IEventHandler* handler;
        Steinberg::Linux::FileDescriptor fd;
    };

    struct Timer
    {
        Steinberg::Linux::ITimerHandler* handler;
        std::chrono::milliseconds interval;
        Clock::time_point due;
    };

    bool isWatched (Steinberg::Linux::IEventHandler*, Steinberg::Linux::FileDescriptor) const;

    mutable std::mutex lock;
    std::vector<Watch> watches;
    std::vector<Timer> timers;
};

} // namespace corva::vst3
