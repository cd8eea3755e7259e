/*
 * Checks which addresses the launcher accepts and how it tracks the programs it starts. Launching
 * first tests the address, then starts the given program, and a started program counts as running
 * until collectFinished finds that it has ended.
 */
#include "editor/detail/BrowserLauncher.h"

#include "tests/support/GuiTestHelpers.h"

#include <gtest/gtest.h>

TEST (BrowserLauncherTest, AcceptsOnlyHttpsAddresses)
{
    EXPECT_TRUE (detail::BrowserLauncher::isAcceptedAddress ("https://example.org/donate"));

    // The prefix has to match exactly, in lower case and from the first character, with something
    // after it.
    for (const auto* address : {"", "https://", "http://example.org", "file:///etc/passwd", "HTTPS://example.org",
                                "-https://example.org", " https://example.org", "javascript:alert(1)"})
    {
        SCOPED_TRACE (address);
        EXPECT_FALSE (detail::BrowserLauncher::isAcceptedAddress (address));

        // Refused before anything is started.
        detail::BrowserLauncher launcher;
        EXPECT_FALSE (launcher.launch (address, "true"));
        EXPECT_EQ (launcher.getNumRunning(), 0);
    }
}

#if JUCE_LINUX || JUCE_BSD
TEST (BrowserLauncherTest, StartsTheProgramWithTheAddressAsItsOneArgumentAndCollectsItWhenItEnds)
{
    // Only names a file that does not exist yet. A shell would expand ${IFS} to white space and
    // run touch on this path, so the file's absence at the end shows that none read the address.
    const auto marker = juce::File::createTempFile ("launch");
    ASSERT_FALSE (marker.exists());

    // Shell syntax in the address stays text: a shell would run the command.
    const auto address = "https://example.org/$(touch${IFS}" + marker.getFullPathName() + ")";
    detail::BrowserLauncher launcher;
    ASSERT_TRUE (launcher.launch (address, "true"));

    // The count falls only through collectFinished, hence the repeated call. The marker is checked
    // after the program has ended, when it can no longer create the file.
    EXPECT_TRUE (GuiTest::dispatchMessagesUntil ([&launcher]
                                                 {
                                                     launcher.collectFinished();
                                                     return launcher.getNumRunning() == 0; }));
    EXPECT_FALSE (marker.exists());
}

TEST (BrowserLauncherTest, AProgramThatCannotBeFoundIsReportedAsFailure)
{
    detail::BrowserLauncher launcher;
    EXPECT_FALSE (launcher.launch ("https://example.org", "no-such-program-for-the-launcher"));
    EXPECT_EQ (launcher.getNumRunning(), 0);
}
#endif
