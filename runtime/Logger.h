#pragma once

#include <atomic>
#include <cstdint>

namespace PRT
{

/** Severity of a log line. Values outside 0 to 2 may arrive from external
    modules; they are passed on as they are and printed with a fallback tag.
*/
enum class LogLevel : std::int32_t
{
    info = 0,
    warning = 1,
    error = 2
};

/** Receives every log line instead of standard output. */
using LoggerOutputCallback = void (*) (LogLevel level, const char* message);

/** Where the runtime and its external modules write log lines. */
class Logger
{
public:
    virtual ~Logger() = default;

    /** Writes one line of the given level. */
    virtual void log (LogLevel level, const char* message) = 0;

    /** Replaces the output callback; null restores the default output. */
    virtual void setLoggerOutputCallback (LoggerOutputCallback callback) = 0;
};

/**
    The console logger. With an output callback set, each line goes to the
    callback with its level; otherwise the level's tag ("[INFO]", "[WARNING]",
    "[ERROR]"; "[UNKNOWN]" for a level outside 0 to 2), a tab, the text and a
    line end are written to standard output by a call that adds one more line
    end, so every line is followed by an empty line.

    Any thread may log or set the callback; logging takes no lock, so lines
    written from several threads at once may interleave. Logging without a
    callback allocates the line text: not for the audio thread.
*/
class LoggerImpl : public Logger
{
public:
    constexpr LoggerImpl() noexcept = default;

    void log (LogLevel level, const char* message) override;
    void setLoggerOutputCallback (LoggerOutputCallback callback) override;

private:
    std::atomic<LoggerOutputCallback> outputCallback{nullptr};
};

/** The process-wide console logger, made at program start without a callback. */
extern LoggerImpl s_console;

} // namespace PRT
