#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <ostream>

namespace corva::render
{

/** How far a render has come; render() reports it as it goes. */
struct RenderProgress
{
    static constexpr juce::int64 unknownLength = -1;

    double sampleRate = 0.0;
    juce::int64 framesRendered = 0;            ///< frames of output so far, an automatic tail's included
    juce::int64 framesInTotal = unknownLength; ///< frames the whole output holds, where known (without an open tail)
    bool isTailOpen = false;                   ///< an automatic tail of unknown length follows framesInTotal
};

/**
    The render tool's standard error: lines of text and, on a terminal, one line of
    progress rewritten in place, as command-line audio tools show it:

        Rendered 0:12:34.5 / 2:04:16.5 (10.1 %), 52.3x real time

    The position and the total are times of output (hours:minutes:seconds); "+ tail"
    follows a total that an automatic tail of unknown length will lengthen, and once
    that tail has begun the position stays at the total while the tail shows its own
    length so far:

        Rendered 0:05:00.0 / 0:05:00.0 + tail 0:00:12.3 (100.0 %), 52.3x real time

    The render's last report gives the whole output as its total, with no tail to
    come. A stream of unknown length shows its position alone. The speed is output
    time against the real time since the first report. The line is redrawn at most
    every minSecondsBetweenDraws; a line of text ends it with its latest figures first,
    so that the text starts on a line of its own.

    Where standard error is not a terminal, progress shows nothing and the lines are
    written as they come. Use from one thread.
*/
class ProgressLine
{
public:
    static constexpr double minSecondsBetweenDraws = 0.25;

    /** Writes to err; showsProgress says whether it is a terminal. secondsNow, if given,
        tells the time in seconds (tests hand in their own clock); by default a steady
        clock.
    */
    ProgressLine (std::ostream& err, bool showsProgress, std::function<double()> secondsNow = {});

    /** Takes the render's latest position; draws it unless the line was drawn less
        than minSecondsBetweenDraws ago.
    */
    void update (const RenderProgress& progress);

    /** Writes a line of text (without its line end), on a line of its own. */
    void writeLine (const juce::String& line);

    /** The progress line as it shows this position, elapsedSeconds after the first
        report (the speed is left out where no time or no output has passed).
    */
    static juce::String describe (const RenderProgress& progress, double elapsedSeconds);

    /** Whether the process's standard error is a terminal. */
    static bool isStandardErrorATerminal();

private:
    std::ostream& err;
    bool showsProgress;
    std::function<double()> secondsNow;
    RenderProgress latest;
    bool hasReport = false;
    bool isLatestDrawn = false;
    bool isLineOpen = false; // a progress line is drawn and not yet ended
    double startSeconds = 0.0;
    double lastDrawSeconds = 0.0;
    int drawnLength = 0;

    void draw (double nowSeconds);

    JUCE_DECLARE_NON_COPYABLE (ProgressLine)
};

} // namespace corva::render
