#include "tools/render/ProgressLine.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#if JUCE_WINDOWS
#include <io.h>
#else
#include <unistd.h>
#endif

namespace corva::render
{

namespace
{
double steadySeconds()
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A count of tenths as "12.3"; integers all through, so that no locale changes it.
juce::String tenthsText (juce::int64 tenths) { return juce::String (tenths / 10) + "." + juce::String (tenths % 10); }

// Frames as hours:minutes:seconds with tenths, "2:04:16.5", cut (not rounded) to the
// tenth, so that a position shows its total only once it has reached it.
juce::String timeText (juce::int64 frames, double sampleRate)
{
    const auto tenths = static_cast<juce::int64> (std::floor (static_cast<double> (frames) * 10.0 / sampleRate));
    const auto seconds = tenths / 10;
    return juce::String (seconds / 3600) + ":" + juce::String ((seconds / 60) % 60).paddedLeft ('0', 2) + ":" + juce::String (seconds % 60).paddedLeft ('0', 2) + "." + juce::String (tenths % 10);
}
} // namespace

ProgressLine::ProgressLine (std::ostream& errorStream, bool showProgress, std::function<double()> clock)
    : err (errorStream)
    , showsProgress (showProgress)
    , secondsNow (clock ? std::move (clock) : std::function<double()> (steadySeconds))
{
}

void ProgressLine::update (const RenderProgress& progress)
{
    if (!showsProgress)
        return;

    const auto now = secondsNow();

    if (!hasReport)
    {
        hasReport = true;
        startSeconds = now;
    }

    latest = progress;
    isLatestDrawn = false;

    if (!isLineOpen || now - lastDrawSeconds >= minSecondsBetweenDraws)
        draw (now);
}

void ProgressLine::writeLine (const juce::String& line)
{
    if (isLineOpen)
    {
        // The line keeps the figures at which the text came: the end of the render, or
        // where it failed.
        if (!isLatestDrawn)
            draw (secondsNow());

        err << "\n";
        isLineOpen = false;
        drawnLength = 0;
    }

    err << line << "\n";
}

void ProgressLine::draw (double nowSeconds)
{
    const auto text = describe (latest, nowSeconds - startSeconds);
    err << "\r" << text;

    // What is left of a longer line before is covered.
    if (text.length() < drawnLength)
        err << juce::String::repeatedString (" ", drawnLength - text.length());

    err.flush();
    drawnLength = text.length();
    lastDrawSeconds = nowSeconds;
    isLineOpen = true;
    isLatestDrawn = true;
}

juce::String ProgressLine::describe (const RenderProgress& progress, double elapsedSeconds)
{
    const auto isTotalKnown = progress.framesInTotal != RenderProgress::unknownLength;

    // Inside an automatic tail the position stays at the total, and the tail shows how
    // long it has run.
    const auto isInTail = isTotalKnown && progress.isTailOpen && progress.framesRendered > progress.framesInTotal;
    auto text = "Rendered " + timeText (isInTail ? progress.framesInTotal : progress.framesRendered, progress.sampleRate);

    if (isTotalKnown)
    {
        const auto permille = progress.framesInTotal > 0 ? juce::jmin (juce::int64 (1000), progress.framesRendered * 1000 / progress.framesInTotal)
                                                         : juce::int64 (1000);
        text << " / " << timeText (progress.framesInTotal, progress.sampleRate);

        if (progress.isTailOpen)
            text << " + tail" << (isInTail ? " " + timeText (progress.framesRendered - progress.framesInTotal, progress.sampleRate) : juce::String());

        text << " (" << tenthsText (permille) << " %)";
    }

    if (elapsedSeconds > 0.0 && progress.framesRendered > 0)
    {
        const auto outputSeconds = static_cast<double> (progress.framesRendered) / progress.sampleRate;
        text << ", " << tenthsText (static_cast<juce::int64> (std::floor (outputSeconds / elapsedSeconds * 10.0))) << "x real time";
    }

    return text;
}

bool ProgressLine::isStandardErrorATerminal()
{
#if JUCE_WINDOWS
    return _isatty (_fileno (stderr)) != 0;
#else
    return ::isatty (STDERR_FILENO) != 0;
#endif
}

} // namespace corva::render
