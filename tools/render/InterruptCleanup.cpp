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

// The signals whose default action ends the process, with or without a core dump, but
// for the real-time ones (numbered at run time) and SIGKILL, which cannot be caught.
// The stop, continue, child and window-size signals do not end it.
constexpr int fixedSignalsToHandle[] = {
    SIGHUP,
    SIGINT,
    SIGQUIT,
    SIGILL,
    SIGTRAP,
    SIGABRT,
    SIGBUS,
    SIGFPE,
    SIGUSR1,
    SIGSEGV,
    SIGUSR2,
    SIGPIPE,
    SIGALRM,
    SIGTERM,
    SIGXCPU,
    SIGXFSZ,
    SIGVTALRM,
    SIGPROF,
    SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#if defined(SIGIO) && defined(__linux__) // elsewhere it is ignored by default
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
};

/** Calls handle (signalNumber) for each signal whose default action ends the process. */
template <typename Handle>
void forEachSignalToHandle (Handle&& handle)
{
    for (const auto signalNumber : fixedSignalsToHandle)
        handle (signalNumber);

#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber)
        handle (signalNumber);
#endif
}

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

// Only a signal at its default action gets the handler: one that is ignored stays
// ignored, and a handler that was there first (a sanitizer's) stays.
void installIfAtDefault (int signalNumber, const struct sigaction& handler)
{
    struct sigaction current = {};

    if (::sigaction (signalNumber, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL)
        ::sigaction (signalNumber, &handler, nullptr);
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
    // While the handler runs, the other signals wait: each ends the process anyway.
    struct sigaction handler = {};
    handler.sa_handler = removeWatchedFileAndEnd;
    sigemptyset (&handler.sa_mask);
    forEachSignalToHandle ([&handler] (int signalNumber)
                           { sigaddset (&handler.sa_mask, signalNumber); });

    forEachSignalToHandle ([&handler] (int signalNumber)
                           { installIfAtDefault (signalNumber, handler); });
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
