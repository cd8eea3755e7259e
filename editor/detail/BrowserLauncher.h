#pragma once

#include <juce_core/juce_core.h>

namespace detail
{
/** Opens https addresses in the system's web browser without a shell: no text ever
    becomes part of a command line.

    On Linux it starts "xdg-open" (found through PATH) with the address as its one
    argument, and collects the processes it started once they have ended, without
    waiting for them (at the next launch, on collectFinished or when destroyed). On
    macOS and Windows it hands the address to JUCE, which calls the system's own
    open-a-URL service. Message thread only.
*/
class BrowserLauncher
{
public:
    BrowserLauncher() = default;
    ~BrowserLauncher();

    /** Starts the browser on the address; false when the address is not an https
        address or the browser could not be started. The program is replaceable for
        tests; it is never run through a shell. */
    bool launch (const juce::String& httpsAddress, const char* program = "xdg-open");

    /** Collects started processes that have ended; never waits. */
    void collectFinished() noexcept;

    /** Started processes not yet collected (always 0 where nothing is started). */
    int getNumRunning() const noexcept { return runningProcesses.size(); }

    /** True for an address that launch accepts. */
    static bool isAcceptedAddress (const juce::String& address);

private:
    juce::Array<int> runningProcesses;

    JUCE_DECLARE_NON_COPYABLE (BrowserLauncher)
};
} // namespace detail
