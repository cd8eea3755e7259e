#include "patch/MicroLoopVoice.h"

#include <cmath>

namespace PRT
{

void MicroLoopVoice::prepare (double, std::size_t) noexcept
{
    grain = {};
    panCos = 1;
    panSin = 0;
}

void MicroLoopVoice::reset() noexcept
{
    prepare (0.0, 0);
    count = 0;
    busy = false;
}

void MicroLoopVoice::start (const GrainStart& newGrain) noexcept
{
    grain = newGrain;
    panCos = std::cos (grain.panAngle);
    panSin = std::sin (grain.panAngle);
    count = 0;
}

} // namespace PRT
