#include "patch/LoopRecorder.h"

#include "patch/detail/CoreMath.h"

namespace PRT
{

void LoopRecorder::prepare (double, std::size_t) noexcept {}

void LoopRecorder::reset() noexcept { position = 0; }

void LoopRecorder::advance (const LoopBuffer& loop) noexcept
{
    position += 1.0;

    if (loop.frames != 0 && position >= static_cast<double> (loop.frames))
        position = 0;
}

std::uint64_t LoopRecorder::currentFrame (const LoopBuffer& loop) const noexcept
{
    return static_cast<std::uint64_t> (detail::wrapIntoRange (position, static_cast<double> (loop.frames)));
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
