/*
 * Changes a voice's state between grains; the per-sample work is inline in the header.
 */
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
    voiceCount = 0;
    voiceBusy = false;
}

void MicroLoopVoice::start (const GrainStart& newGrain) noexcept
{
    grain = newGrain;
    panCos = std::cos (grain.voicePan);
    panSin = std::sin (grain.voicePan);
    // voiceBusy keeps its old value until the next locate().
    voiceCount = 0;
}

} // namespace PRT
