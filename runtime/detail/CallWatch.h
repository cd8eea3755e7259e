#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace PRT::detail
{

/**
    Watches the calls that one thread makes into an object that another thread
    may take away: the calling thread wraps each call in a Call, and the thread
    that takes the object away first unpublishes it, then calls
    waitForCallUnderWay(), after which no call can still be using it.

    The count of call edges is odd while a call is under way. Both sides use
    sequentially consistent operations, so a call that begins after the
    unpublishing finds the object gone, and only the call under way at that
    moment may still hold it. Neither side allocates or locks; the waiting side
    yields.
*/
class CallWatch
{
public:
    /** Marks the calling thread as inside a watched call for its lifetime, also when the call throws. */
    class Call
    {
    public:
        explicit Call (CallWatch& watchToUse) noexcept
            : watch (watchToUse)
        {
            watch.callThread.store (std::this_thread::get_id(), std::memory_order_relaxed);
            watch.numCallEdges.fetch_add (1);
        }

        ~Call()
        {
            watch.numCallEdges.fetch_add (1);
            watch.callThread.store (std::thread::id{}, std::memory_order_relaxed);
        }

        Call (const Call&) = delete;
        Call& operator= (const Call&) = delete;

    private:
        CallWatch& watch;
    };

    /**
        Waits (yielding) for the end of the call under way, if any. Called from
        inside that call it returns at once, as waiting would never end; the
        caller must then expect the call to go on using what it holds.
    */
    void waitForCallUnderWay() const noexcept
    {
        if (callThread.load (std::memory_order_relaxed) == std::this_thread::get_id())
            return;

        const auto edges = numCallEdges.load();

        if (edges % 2 != 0)
            while (numCallEdges.load() == edges)
                std::this_thread::yield();
    }

private:
    std::atomic<std::uint64_t> numCallEdges{0};
    std::atomic<std::thread::id> callThread{};
};

} // namespace PRT::detail
