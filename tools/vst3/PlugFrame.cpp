/*
 * Runs the plug-in's editor callbacks on whichever thread calls service. Registrations go into two
 * lists guarded by one mutex; service copies what it needs under the lock, waits in poll without
 * it, then calls descriptor handlers first and due timers after them. Before a call it checks that
 * the handler is still registered, since an earlier callback may have removed it. serviceFor and
 * serviceUntil repeat this in short slices.
 */
#include "tools/vst3/PlugFrame.h"

#include <algorithm>

#include <poll.h>

namespace corva::vst3
{

using namespace Steinberg;

tresult PLUGIN_API PlugFrame::queryInterface (const TUID iid, void** obj)
{
    // FUnknown could be reached through either base, so one path is fixed: asking for it gives the
    // same pointer each time, as COM identity requires. No reference is added, because the counts
    // here are constant.
    if (FUnknownPrivate::iidEqual (iid, FUnknown::iid.toTUID()) || FUnknownPrivate::iidEqual (iid, IPlugFrame::iid.toTUID()))
        *obj = static_cast<IPlugFrame*> (this);
    else if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid.toTUID()))
        *obj = static_cast<Linux::IRunLoop*> (this);
    else
        *obj = nullptr;

    return *obj != nullptr ? kResultOk : kNoInterface;
}

tresult PLUGIN_API PlugFrame::resizeView (IPlugView* view, ViewRect* newSize)
{
    if (view == nullptr || newSize == nullptr)
        return kInvalidArgument;

    if (onResize)
        onResize (newSize->getWidth(), newSize->getHeight());

    return view->onSize (newSize);
}

tresult PLUGIN_API PlugFrame::registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    // A negative descriptor is refused; poll would ignore such an entry, and its handler would
    // never be called.
    if (handler == nullptr || fd < 0)
        return kInvalidArgument;

    const std::lock_guard<std::mutex> guard (lock);
    watches.push_back ({handler, fd});
    return kResultTrue;
}

tresult PLUGIN_API PlugFrame::unregisterEventHandler (Linux::IEventHandler* handler)
{
    const std::lock_guard<std::mutex> guard (lock);
    // Removes every entry of this handler, whatever its descriptor. Succeeds even when there was
    // none.
    watches.erase (std::remove_if (watches.begin(), watches.end(), [handler] (const Watch& w)
                                   { return w.handler == handler; }),
                   watches.end());
    return kResultTrue;
}

tresult PLUGIN_API PlugFrame::registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    if (handler == nullptr || milliseconds == 0)
        return kInvalidArgument;

    const std::lock_guard<std::mutex> guard (lock);
    const auto interval = std::chrono::milliseconds (milliseconds);
    timers.push_back ({handler, interval, Clock::now() + interval});
    return kResultTrue;
}

tresult PLUGIN_API PlugFrame::unregisterTimer (Linux::ITimerHandler* handler)
{
    const std::lock_guard<std::mutex> guard (lock);
    timers.erase (std::remove_if (timers.begin(), timers.end(), [handler] (const Timer& t)
                                  { return t.handler == handler; }),
                  timers.end());
    return kResultTrue;
}

bool PlugFrame::hasEventHandlers() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return !watches.empty();
}

bool PlugFrame::isWatched (Linux::IEventHandler* handler, Linux::FileDescriptor fd) const
{
    const std::lock_guard<std::mutex> guard (lock);
    return std::any_of (watches.begin(), watches.end(), [&] (const Watch& w)
                        { return w.handler == handler && w.fd == fd; });
}

int PlugFrame::service (int timeoutMs)
{
    std::vector<Watch> watched;
    std::vector<pollfd> descriptors;
    // A negative timeout becomes 0 and returns at once, where poll itself would wait without
    // limit.
    auto timeout = std::chrono::milliseconds (std::max (0, timeoutMs));

    {
        const std::lock_guard<std::mutex> guard (lock);
        watched = watches;
        const auto now = Clock::now();

        // Shortens the wait to the nearest timer: with a timeout of 10 ms and a timer due in 4,
        // poll waits at most 4. An overdue timer gives 0, as a negative wait would block.
        for (const auto& timer : timers)
            timeout = std::min (timeout, std::chrono::duration_cast<std::chrono::milliseconds> (std::max (timer.due - now, Clock::duration::zero())));
    }

    // Built in the order of watched, so that index i means the same entry in both below. With no
    // descriptors, poll simply sleeps for the timeout.
    for (const auto& w : watched)
        descriptors.push_back ({w.fd, POLLIN, 0});

    ::poll (descriptors.data(), static_cast<nfds_t> (descriptors.size()), static_cast<int> (timeout.count()));
    int numCalled = 0;

    // The plug-in's handlers are called without the lock held: they may register and
    // unregister. One that an earlier handler unregistered is not called.
    for (std::size_t i = 0; i < descriptors.size(); ++i)
    {
        // Errors and hang-ups are reported by poll without being requested; they are passed on
        // too, so that the handler learns of a closed connection.
        if ((descriptors[i].revents & (POLLIN | POLLERR | POLLHUP)) == 0 || !isWatched (watched[i].handler, watched[i].fd))
            continue;

        watched[i].handler->onFDIsSet (watched[i].fd);
        ++numCalled;
    }

    std::vector<Linux::ITimerHandler*> due;

    {
        const std::lock_guard<std::mutex> guard (lock);
        // Read again after the descriptor handlers, so that timers that fell due during the wait
        // or those calls are included.
        const auto now = Clock::now();

        for (auto& timer : timers)
        {
            if (timer.due <= now)
            {
                due.push_back (timer.handler);
                // Counted from now, so missed periods are not made up: a 20 ms timer due at 100
                // but serviced at 175 fires once and is next due at 195.
                timer.due = now + timer.interval;
            }
        }
    }

    for (auto* handler : due)
    {
        bool isStillRegistered = false;

        {
            const std::lock_guard<std::mutex> guard (lock);
            // Checked anew for each handler, with the lock released before the call, because
            // onTimer may itself register or unregister and the mutex is not recursive.
            isStillRegistered = std::any_of (timers.begin(), timers.end(), [handler] (const Timer& t)
                                             { return t.handler == handler; });
        }

        if (isStillRegistered)
        {
            handler->onTimer();
            ++numCalled;
        }
    }

    return numCalled;
}

void PlugFrame::serviceFor (std::chrono::milliseconds duration)
{
    serviceUntil ([]
                  { return false; },
                  duration);
}

bool PlugFrame::serviceUntil (const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;

    for (;;)
    {
        if (condition())
            return true;

        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (end - Clock::now());

        // A last check, so that a condition met during the final slice still counts. With a limit
        // of 0 nothing is serviced.
        if (left.count() <= 0)
            return condition();

        // Waits at most 10 ms at a time, so that a condition changed by another thread is noticed
        // even when no descriptor or timer wakes the loop.
        service (static_cast<int> (std::min<std::chrono::milliseconds::rep> (left.count(), 10)));
    }
}

} // namespace corva::vst3
