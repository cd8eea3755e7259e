#include "tools/render/InterruptCleanup.h"

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
#include <atomic>
#include <csignal>
#include <cstring>
#include <signal.h>
#include <unistd.h>

namespace corva::render
{

namespace
{
constexpr size_t maxPathBytes = 4096;
constexpr int signalsToHandle[] = {SIGINT, SIGTERM};

// The watched path, written only while no handler may read it (state writing).
char watchedPath[maxPathBytes];

// The handler and the message thread hand the path over through this state alone.
// From idle, the message thread moves it to writing, copies the path and publishes it
// as ready; it goes back to idle only from ready. A handler takes it from ready to
// removing for good, so the path is never rewritten while it is being unlinked.
enum State : int
{
    idle,
    writing,
    ready,
    removing
};

std::atomic<int> state{idle};
static_assert (std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free atomic");

// The C library calls it, hence C linkage; such a function is visible outside the
// unnamed namespace all the same, so it is declared before it is defined.
extern "C" void removeWatchedFileAndEnd (int signalNumber);

extern "C" void removeWatchedFileAndEnd (int signalNumber)
{
    auto expected = static_cast<int> (ready);

    if (state.compare_exchange_strong (expected, removing, std::memory_order_acquire))
        ::unlink (watchedPath);

    // Back to the default action; the signal is blocked while its handler runs, so
    // raising it again ends the process with it as soon as the handler returns.
    ::signal (signalNumber, SIG_DFL);
    ::raise (signalNumber);
}
} // namespace

InterruptCleanup::InterruptCleanup (const juce::File& fileToRemove)
{
    const auto* const path = fileToRemove.getFullPathName().toRawUTF8();
    const auto length = std::strlen (path);
    auto expected = static_cast<int> (idle);

    if (length >= maxPathBytes || !state.compare_exchange_strong (expected, writing, std::memory_order_acquire))
        return;

    std::memcpy (watchedPath, path, length + 1);
    state.store (ready, std::memory_order_release);
    isWatching = true;
}

InterruptCleanup::~InterruptCleanup()
{
    auto expected = static_cast<int> (ready);

    if (isWatching)
        state.compare_exchange_strong (expected, idle, std::memory_order_acq_rel);
}

void InterruptCleanup::installSignalHandlers()
{
    for (const auto signalNumber : signalsToHandle)
    {
        struct sigaction current = {};

        if (::sigaction (signalNumber, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;

        struct sigaction handler = {};
        handler.sa_handler = removeWatchedFileAndEnd;
        sigemptyset (&handler.sa_mask);

        for (const auto other : signalsToHandle)
            sigaddset (&handler.sa_mask, other);

        ::sigaction (signalNumber, &handler, nullptr);
    }
}

} // namespace corva::render

#else

namespace corva::render
{

// Without POSIX signals an interrupted render may leave its temporary file beside the
// output; nothing else changes.
InterruptCleanup::InterruptCleanup (const juce::File&) {}

InterruptCleanup::~InterruptCleanup() = default;

void InterruptCleanup::installSignalHandlers() {}

} // namespace corva::render

#endif
