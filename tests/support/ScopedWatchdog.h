#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace testsupport
{

/**
    Ends the whole test program with a message when the scope it guards is not left
    within the given time. For calls that, when broken, take minutes or never return:
    a test could not get back from them to report a failure, and the run would wait
    for its time limit.

    The limit is a bound on a hang, never a measure of speed: make it many times what
    the slowest build (a sanitizer's) needs. Its thread waits without polling.
*/
class ScopedWatchdog
{
public:
    ScopedWatchdog (std::chrono::seconds limit, std::string whatIsGuarded)
        : what (std::move (whatIsGuarded))
        , watcher ([this, limit]
                   { watch (limit); })
    {
    }

    ~ScopedWatchdog()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            isDone = true;
        }

        done.notify_one();
        watcher.join();
    }

    ScopedWatchdog (const ScopedWatchdog&) = delete;
    ScopedWatchdog& operator= (const ScopedWatchdog&) = delete;

private:
    void watch (std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> guard (lock);

        if (done.wait_for (guard, limit, [this]
                           { return isDone; }))
            return;

        std::fprintf (stderr, "\nWatchdog: %s did not return within %lld s; stopping the test program\n",
                      what.c_str(), static_cast<long long> (limit.count()));
        std::fflush (stderr);
        std::abort();
    }

    const std::string what;
    std::mutex lock;
    std::condition_variable done;
    bool isDone = false;
    std::thread watcher;
};

} // namespace testsupport
