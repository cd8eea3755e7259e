/*
 * Checks where a logged message goes: to standard output as a tag, a tab, the text and two line
 * ends, or to a callback in place of the output. logAndCapture returns what one log call printed,
 * while recordLine gathers what a callback receives in callbackLines. That vector is shared by the
 * tests, so those that use it clear it first.
 */
#include "runtime/Logger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace PRT;

namespace
{

struct LoggedLine
{
    LogLevel level;
    std::string message;
};

// Global because the callback is a plain function that carries no context of its own.
std::vector<LoggedLine> callbackLines;

void recordLine (LogLevel level, const char* message)
{
    // The text is copied into a std::string, so the record does not depend on how long the message
    // pointer stays valid.
    callbackLines.push_back ({level, message});
}

std::string logAndCapture (Logger& logger, LogLevel level, const char* message)
{
    ::testing::internal::CaptureStdout();
    logger.log (level, message);
    return ::testing::internal::GetCapturedStdout();
}

} // namespace

TEST (LoggerTest, WithoutCallbackWritesTagTabTextAndAnEmptyLine)
{
    struct Case
    {
        int level;
        const char* expected;
    };

    LoggerImpl logger;

    for (auto c : {Case{0, "[INFO]\tx\n\n"}, Case{1, "[WARNING]\tx\n\n"}, Case{2, "[ERROR]\tx\n\n"}})
        EXPECT_EQ (logAndCapture (logger, static_cast<LogLevel> (c.level), "x"), c.expected) << c.level;

    EXPECT_EQ (logAndCapture (logger, LogLevel::info, ""), "[INFO]\t\n\n");
}

TEST (LoggerTest, LevelOutsideTheKnownOnesGetsTheFallbackTag)
{
    LoggerImpl logger;

    for (int level : {3, -1, 1000000})
        EXPECT_EQ (logAndCapture (logger, static_cast<LogLevel> (level), "odd"), "[UNKNOWN]\todd\n\n") << level;
}

TEST (LoggerTest, CallbackReceivesLevelAndTextAndNothingIsWritten)
{
    LoggerImpl logger;
    callbackLines.clear();

    logger.setLoggerOutputCallback (&recordLine);
    EXPECT_EQ (logAndCapture (logger, LogLevel::warning, "x"), "");
    // The level passes through as the number 7; the fallback tag belongs to the console output
    // alone.
    EXPECT_EQ (logAndCapture (logger, static_cast<LogLevel> (7), "y"), "");

    ASSERT_EQ (callbackLines.size(), 2u);
    EXPECT_EQ (callbackLines[0].level, LogLevel::warning);
    EXPECT_EQ (callbackLines[0].message, "x");
    EXPECT_EQ (static_cast<int> (callbackLines[1].level), 7);
    EXPECT_EQ (callbackLines[1].message, "y");
}

TEST (LoggerTest, NullCallbackRestoresConsoleOutput)
{
    LoggerImpl logger;
    callbackLines.clear();

    logger.setLoggerOutputCallback (&recordLine);
    logger.setLoggerOutputCallback (nullptr);

    EXPECT_EQ (logAndCapture (logger, LogLevel::error, "back"), "[ERROR]\tback\n\n");
    EXPECT_TRUE (callbackLines.empty());
}

TEST (LoggerTest, ProcessWideConsoleStartsWithoutCallback)
{
    // Needs s_console to have no callback, so a test that sets one there must take it off again.
    EXPECT_EQ (logAndCapture (s_console, LogLevel::info, "hello"), "[INFO]\thello\n\n");
}
