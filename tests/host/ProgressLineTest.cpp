// The render tool's progress line: what it says, how often it is drawn, and that lines
// of text start on a line of their own; nothing of it where standard error is not a
// terminal.

#include "tools/render/ProgressLine.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using corva::render::ProgressLine;
using corva::render::RenderProgress;

namespace
{
RenderProgress at (juce::int64 framesRendered, juce::int64 framesInTotal, bool isTailOpen = false, double sampleRate = 96000.0)
{
    RenderProgress progress;
    progress.sampleRate = sampleRate;
    progress.framesRendered = framesRendered;
    progress.framesInTotal = framesInTotal;
    progress.isTailOpen = isTailOpen;
    return progress;
}
} // namespace

TEST (ProgressLine, saysThePositionTheTotalThePercentageAndTheSpeed)
{
    constexpr auto unknown = RenderProgress::unknownLength;
    constexpr juce::int64 longFile = 715824000; // 2 h 04 min 16.5 s at 96 kHz

    struct Case
    {
        const char* name;
        RenderProgress progress;
        double elapsedSeconds;
        const char* expected;
    };

    const Case cases[] = {
        {"the start", at (0, longFile), 0.0, "Rendered 0:00:00.0 / 2:04:16.5 (0.0 %)"},
        {"under way", at (72576000, longFile), 12.0, "Rendered 0:12:36.0 / 2:04:16.5 (10.1 %), 63.0x real time"},
        {"cut, not rounded, short of the end", at (longFile - 1, longFile), 60.0, "Rendered 2:04:16.4 / 2:04:16.5 (99.9 %), 124.2x real time"},
        {"the end", at (longFile, longFile), 60.0, "Rendered 2:04:16.5 / 2:04:16.5 (100.0 %), 124.2x real time"},
        {"an automatic tail to come", at (48000, 96000, true), 1.0, "Rendered 0:00:00.5 / 0:00:01.0 + tail (50.0 %), 0.5x real time"},
        // Inside an automatic tail, the position stays at the total and the tail runs on
        // its own.
        {"the input's end, an automatic tail to begin", at (96000, 96000, true), 1.0, "Rendered 0:00:01.0 / 0:00:01.0 + tail (100.0 %), 1.0x real time"},
        {"inside the automatic tail", at (144000, 96000, true), 1.0, "Rendered 0:00:01.0 / 0:00:01.0 + tail 0:00:00.5 (100.0 %), 1.5x real time"},
        {"a minute into the tail of a long input", at (longFile + 96000 * 60 - 1, longFile, true), 60.0,
         "Rendered 2:04:16.5 / 2:04:16.5 + tail 0:00:59.9 (100.0 %), 125.2x real time"},
        {"a stream of unknown length", at (8000 * 3600 * 7, unknown, false, 8000.0), 600.0, "Rendered 7:00:00.0, 42.0x real time"},
        {"an empty input", at (0, 0), 0.1, "Rendered 0:00:00.0 / 0:00:00.0 (100.0 %)"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (ProgressLine::describe (c.progress, c.elapsedSeconds).toStdString(), c.expected);
    }
}

TEST (ProgressLine, onATerminalRewritesOneLineInPlaceAFewTimesASecondAtMostAndEndsItBeforeText)
{
    std::ostringstream err;
    double now = 100.0;
    ProgressLine line (err, true, [&now]
                       { return now; });

    // A report comes with every block, here at 1.25 times real time; the line is drawn
    // at the first and then only once a quarter of a second has passed since it was
    // last drawn.
    for (const auto seconds : {0.0, 0.1, 0.2, 0.3, 0.5, 0.6, 0.7})
    {
        now = 100.0 + seconds;
        line.update (at (static_cast<juce::int64> (seconds * 1.25 * 96000.0 + 0.5), 960000));
    }

    now = 100.8;
    line.writeLine ("Wrote out.wav");

    EXPECT_EQ (err.str(), "\rRendered 0:00:00.0 / 0:00:10.0 (0.0 %)"
                          "\rRendered 0:00:00.3 / 0:00:10.0 (3.7 %), 1.2x real time"
                          "\rRendered 0:00:00.7 / 0:00:10.0 (7.5 %), 1.2x real time"
                          // the latest figures, not drawn yet, before the line ends
                          "\rRendered 0:00:00.8 / 0:00:10.0 (8.7 %), 1.0x real time\n"
                          "Wrote out.wav\n");
}

TEST (ProgressLine, coversWhatALongerLineLeftBehind)
{
    std::ostringstream err;
    double now = 0.0;
    ProgressLine line (err, true, [&now]
                       { return now; });

    line.update (at (0, 96000000));
    now = 1.0;
    line.update (at (96000, 96000000));
    now = 2.0;
    line.update (at (192000, RenderProgress::unknownLength));

    const std::string longer = "Rendered 0:00:01.0 / 0:16:40.0 (0.1 %), 1.0x real time";
    const std::string shorter = "Rendered 0:00:02.0, 1.0x real time";
    const auto text = err.str();
    EXPECT_EQ (text.substr (text.rfind ('\r')), "\r" + shorter + std::string (longer.size() - shorter.size(), ' '));
}

TEST (ProgressLine, showsNothingWhereStandardErrorIsNotATerminal)
{
    std::ostringstream err;
    double now = 0.0;
    ProgressLine line (err, false, [&now]
                       { return now; });

    line.writeLine ("Loaded corvaLumTidex");

    for (int i = 0; i < 10; ++i)
    {
        now += 1.0;
        line.update (at (i * 96000, 960000));
    }

    line.writeLine ("Wrote out.wav");
    EXPECT_EQ (err.str(), "Loaded corvaLumTidex\nWrote out.wav\n");
}
