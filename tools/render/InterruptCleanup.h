#pragma once

#include <juce_core/juce_core.h>

namespace corva::render
{

/**
    Removes a file that is being written when a signal ends the process (a closed
    terminal, Ctrl-C, Ctrl-\, kill, a reader gone from a pipe, a crash), so that no
    half-written temporary file is left behind.

    While one of these exists, the signal handlers that installSignalHandlers() set up
    remove its file and then end the process with the same signal, as if they had not
    been there. One file is watched at a time: a second object made while another exists
    watches nothing. The handler does only async-signal-safe work: it unlinks a path
    copied into static storage beforehand.

    On systems without POSIX signals this does nothing.
*/
class InterruptCleanup
{
public:
    /** Starts watching the file; call before the file is created. Message thread;
        does not allocate.
    */
    explicit InterruptCleanup (const juce::File& fileToRemove);

    /** Stops watching; call once the file has been removed or moved into place. */
    ~InterruptCleanup();

    /** Installs the handlers, once, at the start of main(), for every signal whose
        default action ends the process (SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE,
        SIGALRM, the user and real-time signals, the resource limits and the program
        errors among them). A signal that the process was started with ignored stays
        ignored, and one that something else already handles (a sanitizer's crash
        report) keeps its handler.
    */
    static void installSignalHandlers();

private:
    bool isWatching = false;

    JUCE_DECLARE_NON_COPYABLE (InterruptCleanup)
};

} // namespace corva::render
