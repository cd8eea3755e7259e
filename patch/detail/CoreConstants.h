#pragma once

#include <cstddef>

namespace PRT::detail
{

/** pi as the nearest double (the value of the common M_PI, which standard C++ does not define). */
inline constexpr double pi = 3.14159265358979323846;

/** Milliseconds in a second, and a millisecond in seconds: times in ms turn
    into samples as ms x rate / msPerSecond or as ms x rate x secondsPerMs
    (not the same rounding; each stage keeps its own form).
*/
inline constexpr double msPerSecond = 1000.0;
inline constexpr double secondsPerMs = 0.001;

/** Lines of the feedback delay network: its matrix, memories and state are sized by it. */
inline constexpr std::size_t numNetworkLines = 16;

} // namespace PRT::detail
