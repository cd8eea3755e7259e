#include "patch/LoopRecorder.h"

#include "patch/detail/CoreMath.h"

#include <cmath>

namespace PRT
{

void LoopRecorder::prepare (double, std::size_t) noexcept {}

void LoopRecorder::reset() noexcept { recordPosition = 0; }

void LoopRecorder::advance (const LoopBuffer& loop) noexcept
{
    recordPosition += 1.0;

    if (loop.frames != 0 && recordPosition >= static_cast<double> (loop.frames))
        recordPosition = 0;
}

std::uint64_t LoopRecorder::currentFrame (const LoopBuffer& loop) const noexcept
{
    return static_cast<std::uint64_t> (detail::wrapIntoRange (recordPosition, static_cast<double> (loop.frames)));
}

void LoopRecorder::writeBlock (const LoopBuffer& loop, const double* input, const double* recordGain, const double* overdubGain, std::size_t n) noexcept
{
    // The same steps with the position in a local, which the loop's stores cannot touch.
    auto recorder = *this;

    for (std::size_t i = 0; i < n; ++i)
    {
        recorder.advance (loop);
        recorder.write (loop, input[i], recordGain[i], overdubGain[i]);
    }

    recordPosition = recorder.recordPosition;
}

bool LoopRecorder::nextFramesSideBySide (const LoopBuffer& loop, std::uint64_t& first) const noexcept
{
    // After one step the position lies in [0, frames); from a whole frame
    // there, each step moves one frame on and wraps exactly at the end.
    auto next = *this;
    next.advance (loop);

    if (!std::isfinite (next.recordPosition) || next.recordPosition != std::floor (next.recordPosition))
        return false;

    first = next.currentFrame (loop);
    return true;
}

void LoopRecorder::write (const LoopBuffer& loop, double input, double recordGain, double overdubGain) noexcept
{
    if (loop.frames == 0 || loop.channels == 0)
        return;

    const auto frame = currentFrame (loop);
    auto value = recordGain * input;

    if (overdubGain != 0.0)
        value += overdubGain * (loop.data != nullptr ? loop.frameAt (frame) : 0.0);

    if (loop.data != nullptr)
        loop.storeFrame (frame, static_cast<float> (value));
}

} // namespace PRT
