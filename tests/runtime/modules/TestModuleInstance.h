#pragma once

#include "runtime/Types.h"

#include <cstdint>

namespace testmodule
{

/** Counters kept once per loaded copy of a test module. */
struct ModuleStats
{
    int extInitializeCalls = 0;
    int liveInstances = 0;
};

constexpr int numParameters = 3;

/**
    The object a test module makes in createExternal. The tests read it through
    the loader's instance handle to see what reached the module.
*/
struct Instance
{
    ModuleStats* stats = nullptr;
    bool initialized = false;
    double values[numParameters] = {};
    PRT::MillisecondTime lastSetTime = -1;

    PRT::number sampleRate = 0;
    PRT::Index maxBlockSize = 0;
    bool force = false;

    PRT::MillisecondTime clockTime = -1;
    PRT::ClockId clockId = -1;
    bool clockHasValue = false;
    PRT::ParameterValue clockValue = 0;

    PRT::MillisecondTime midiTime = -1;
    std::int32_t midiPort = -1;
    std::uint8_t midiData[3] = {};
    PRT::Index midiLength = 0;
};

} // namespace testmodule
