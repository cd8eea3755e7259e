/*
 * Hands an https address to the system's browser. On Linux and BSD a launch first collects earlier
 * children, then checks the address, spawns the program and stores its process id, which stays
 * listed until waitpid() stops reporting it as running. Elsewhere JUCE does the opening and no ids
 * are kept.
 */
#include "editor/detail/BrowserLauncher.h"

#if JUCE_LINUX || JUCE_BSD
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;
#endif

#include <string>

namespace detail
{
bool BrowserLauncher::isAcceptedAddress (const juce::String& address)
{
    // Only the scheme matters to the launch: whatever follows stays one argument.
    return address.startsWith ("https://") && address.length() > 8;
}

BrowserLauncher::~BrowserLauncher()
{
    collectFinished();
}

#if JUCE_LINUX || JUCE_BSD
bool BrowserLauncher::launch (const juce::String& httpsAddress, const char* program)
{
    collectFinished();

    if (!isAcceptedAddress (httpsAddress) || program == nullptr)
        return false;

    std::string programName (program);
    std::string argument (httpsAddress.toStdString());
    // The argument list takes writable char pointers, hence the local string copies; the null
    // marks its end.
    char* arguments[] = {programName.data(), argument.data(), nullptr};

    pid_t processId = 0;
    if (posix_spawnp (&processId, programName.c_str(), nullptr, nullptr, arguments, environ) != 0)
        return false;

    runningProcesses.add ((int) processId);
    return true;
}

void BrowserLauncher::collectFinished() noexcept
{
    // Only our own children are collected, never any other process of the host.
    for (int i = runningProcesses.size(); --i >= 0;)
    {
        int status = 0;
        const auto result = waitpid ((pid_t) runningProcesses.getUnchecked (i), &status, WNOHANG);
        // 0 means still running, so the id stays; the child's id or an error drops it.
        if (result != 0)
            runningProcesses.remove (i);
    }
}
#else
bool BrowserLauncher::launch (const juce::String& httpsAddress, const char*)
{
    return isAcceptedAddress (httpsAddress) && juce::URL (httpsAddress).launchInDefaultBrowser();
}

void BrowserLauncher::collectFinished() noexcept {}
#endif
} // namespace detail
