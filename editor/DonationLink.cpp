/*
 * A click launches the browser, and a timer then collects ended launches until none is running.
 */
#include "editor/DonationLink.h"

#include "editor/detail/BuildConstants.h"

namespace
{
// How often ended browser launches are collected while any is still running.
constexpr int collectIntervalMs = 1000;
} // namespace

juce::String DonationLink::getDefaultAddress()
{
    return detail::donationAddress;
}

DonationLink::DonationLink (const juce::String& caption, const juce::String& httpsAddress)
    : juce::HyperlinkButton (caption, juce::URL (httpsAddress))
    , address (httpsAddress)
{
}

DonationLink::~DonationLink()
{
    stopTimer();
}

void DonationLink::clicked (const juce::ModifierKeys&)
{
    clicked();
}

void DonationLink::clicked()
{
    // A further successful click restarts the interval; one timer serves every launch.
    if (launcher.launch (address))
        startTimer (collectIntervalMs);
}

void DonationLink::timerCallback()
{
    launcher.collectFinished();
    // Counted after collecting, so no further tick follows once none is running.
    if (launcher.getNumRunning() == 0)
        stopTimer();
}
