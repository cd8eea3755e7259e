#pragma once

#include "editor/detail/BrowserLauncher.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The donation link: a hyperlink whose click opens a fixed https address in the
    system's browser, started without a shell. Message thread only.
*/
class DonationLink : public juce::HyperlinkButton, private juce::Timer
{
public:
    /** The address built into the plug-in. */
    static juce::String getDefaultAddress();

    DonationLink (const juce::String& caption, const juce::String& httpsAddress);
    ~DonationLink() override;

    /** The address that a click opens. */
    const juce::String& getAddress() const noexcept { return address; }

private:
    /** Both forms of the click are taken over: the base class would hand the address
        to a shell command on Linux. */
    void clicked() override;
    void clicked (const juce::ModifierKeys& modifiers) override;
    void timerCallback() override;

    const juce::String address;
    detail::BrowserLauncher launcher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DonationLink)
};
