#pragma once

#include <cstdint>

namespace PRT
{

/** Parameter, message and data-reference indices and counts. */
using Index = std::uint64_t;
using ParameterIndex = Index;
using MessageIndex = Index;

/** Parameter values, normalised values and sample rates. */
using ParameterValue = double;
using number = double;

/** Engine time in milliseconds. */
using MillisecondTime = double;

/** Message tags and object ids: 32-bit hashes of their texts. */
using MessageTag = std::uint32_t;
using ObjectId = std::uint32_t;

/** Clock ids, data-reference indices and sample offsets are signed. */
using ClockId = std::int64_t;
using DataRefIndex = std::int64_t;
using SampleOffset = std::int64_t;

/** Samples inside the runtime and the patch are double precision. */
using SampleValue = double;
using ConstSampleArray = const SampleValue* const*;
using SampleArray = SampleValue* const*;

/** Host transport state; the runtime only carries it. */
enum class TransportState : std::int32_t
{
    stopped = 0,
    running = 1
};

/** The largest index: marks an empty parameter event. */
inline constexpr Index invalidIndex = ~Index{0};

} // namespace PRT
