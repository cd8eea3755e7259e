#include "runtime/Logger.h"

#include <cstdio>
#include <string>

namespace PRT
{

LoggerImpl s_console;

namespace
{

const char* getLevelTag (LogLevel level) noexcept
{
    switch (level)
    {
        case LogLevel::info:
            return "[INFO]";
        case LogLevel::warning:
            return "[WARNING]";
        case LogLevel::error:
            return "[ERROR]";
    }

    // Levels come from external modules as plain integers and may be anything.
    return "[UNKNOWN]";
}

} // namespace

void LoggerImpl::log (LogLevel level, const char* message)
{
    if (auto callback = outputCallback.load (std::memory_order_acquire))
    {
        callback (level, message);
        return;
    }

    std::string line (getLevelTag (level));
    line += '\t';
    line += message;
    line += '\n';

    // puts adds a line end of its own: each log line is followed by an empty line.
    std::puts (line.c_str());
}

void LoggerImpl::setLoggerOutputCallback (LoggerOutputCallback callback)
{
    outputCallback.store (callback, std::memory_order_release);
}

} // namespace PRT
