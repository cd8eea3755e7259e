#pragma once

#include <cstdint>

namespace PRT
{

/** What a data reference holds: an untyped block or an interleaved audio buffer. */
struct DataType
{
    enum Type : std::int32_t
    {
        untyped = 0,
        float32AudioBuffer = 1,
        float64AudioBuffer = 2
    };

    /** One of the Type codes; kept as a plain integer because hosts pass codes through. */
    std::int32_t type = untyped;

    /** Interleaved channels; meaningless while the type is untyped. */
    std::uint64_t channels = 0;

    /** Sample rate of the content in Hz; meaningless while the type is untyped. */
    double sampleRate = 0.0;
};

} // namespace PRT
