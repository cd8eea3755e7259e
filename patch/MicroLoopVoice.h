#pragma once

#include "patch/LoopBuffer.h"
#include "patch/detail/CoreMath.h"
#include "patch/detail/DoublePair.h"
#include "patch/detail/Prefetch.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace PRT
{

/** What a voice latches when it starts: the candidates drawn one sample earlier. */
struct GrainStart
{
    double voicePan = 0;       // radians, pi/8 to 3 pi/8 for drawn values
    double voiceStart = 0;     // read position at the trigger, in frames
    double voiceRate = 0;      // playback rate, a power of two
    double voiceWindowInc = 0; // window phase per sample (1 / length in samples)
    double voiceOffset = 0;    // sub-sample position of the trigger
};

/** One sample of a voice. */
struct VoiceSample
{
    double left = 0, right = 0; // the grain panned by the voice's angle
    double readPosition = 0;    // wrapped read position, frames
    double windowLevel = 0;     // 0 when the voice is silent
};

/**
    One micro-loop voice: replays the loop buffer from a latched start at a
    latched rate under a smooth window, panned by a latched angle. After its
    window has run once (phase 1) the voice stays silent, its count rising,
    until it is started again.

    Voice 1 reads whole frames (its position is floored); the others
    interpolate linearly, across the end of the buffer into frame 0.
    Audio thread only; allocates nothing.
*/
class MicroLoopVoice
{
public:
    /** Forgets the latched grain (start, rate, window, offset, pan); the
        count and the busy flag run on.
    */
    void prepare (double sampleRate, std::size_t maxBlockSize) noexcept;

    /** Silent and unlatched, as a new voice. */
    void reset() noexcept;

    /** Latches a grain and restarts the count at 0; the pan's cosine and sine
        are taken here, once per grain.
    */
    void start (const GrainStart& grain) noexcept;

    /** Counts one more sample of the current grain. */
    void advance() noexcept { voiceCount += 1.0; }

    /**
        Renders the current sample: locate() then render(). shape is the
        window's apex in [0, 1] (already clamped); floorPosition reads whole
        frames. Also updates isBusy() for the next sample.
    */
    VoiceSample processSample (const LoopBuffer& loop, double shape, bool floorPosition) noexcept
    {
        auto out = locate (loop, shape, floorPosition);
        render (loop, out);
        return out;
    }

    /** The first half of a sample: the read position and the window level
        (the grain still silent). Updates isBusy().
    */
    VoiceSample locate (const LoopBuffer& loop, double shape, bool floorPosition) noexcept;

    /** The second half: reads the loop at the located position and pans the
        windowed grain. A silent voice (or no loop) leaves the grain at zero.
    */
    void render (const LoopBuffer& loop, VoiceSample& out) const noexcept;

    /** Whether the window was above 0 in the last rendered sample. */
    bool isBusy() const noexcept { return voiceBusy; }

    /** How far ahead of its read position a voice asks for the loop's memory. */
    static constexpr std::uint64_t prefetchFrames = 64;

    /** The window (0..1) at a window phase for an apex shape in [0, 1].
        Sample is double, or DoublePair for two phases at once (lane by lane
        the same value, bit for bit).
    */
    template <typename Sample>
    static Sample windowAt (Sample phase, double shape) noexcept;

    /** windowAt() of phases in [shape, 1) on the falling side of the
        window (shape < 1), where neither clamp nor wrap has anything to do;
        bit for bit, with fewer steps.
    */
    template <typename Sample>
    static Sample fallingWindowAt (Sample phase, double shape) noexcept;

    /** A read position x (frames) brought into [0, frames) (frames > 0). */
    static double wrapReadPosition (double x, double frames) noexcept;

    /** The loop (readable) at a wrapped read position, interpolated towards
        the next frame (frame 0 after the last). */
    static double readLoop (const LoopBuffer& loop, double readPosition) noexcept;

    /** Samples since the latest start (plus the latched offset: the grain time). */
    double getCount() const noexcept { return voiceCount; }
    const GrainStart& getGrain() const noexcept { return grain; }

private:
    // The player runs its eight voices side by side on their state.
    friend class MicroLoopPlayer;

    GrainStart grain;
    double panCos = 1, panSin = 0;
    double voiceCount = 0;
    bool voiceBusy = false;
};

//==============================================================================
// Defined here so that the voice loop inlines them: they run eight times a sample.

namespace detail
{
/** The window's two cubic halves over the triangle tri in [0, 1]: they meet
    at 0.25 with equal slope at tri = 0.5.
*/
template <typename Sample>
inline Sample windowCurve (Sample tri) noexcept
{
    const auto one = broadcastTo<Sample> (1.0);
    const auto fall = one - tri;
    const auto upper = one - broadcastTo<Sample> (6.0) * tri * (fall * fall);
    const auto lower = broadcastTo<Sample> (2.0) * (tri * tri * tri);
    return select (tri > broadcastTo<Sample> (0.5), upper, lower);
}
} // namespace detail

template <typename Sample>
inline Sample MicroLoopVoice::windowAt (Sample phase, double shape) noexcept
{
    using detail::broadcastTo;
    using detail::maxOf;
    using detail::minOf;
    using detail::select;

    const auto zero = broadcastTo<Sample> (0.0), one = broadcastTo<Sample> (1.0);

    // Without branches, so that two lanes run at once: the phase is clamped
    // to [0, 1] (max, then min, as a clamp compares) and 1 wraps to 0; one
    // division serves both sides of the triangle, whose other side never
    // divides by 0 (by the apex only where it lies above the phase, by
    // 1 - shape only where shape is not 1).
    phase = minOf (one, maxOf (zero, phase));
    phase = select (phase >= one, zero, phase);

    const auto apex = broadcastTo<Sample> (shape);
    const auto rising = apex > phase;
    const auto numerator = select (rising, phase, phase - apex);
    const auto denominator = select (rising, apex, broadcastTo<Sample> (shape == 1.0 ? 1.0 : 1.0 - shape));
    const auto quotient = numerator / denominator;
    const auto falling = shape == 1.0 ? phase : one - quotient;
    const auto tri = minOf (one, maxOf (zero, select (rising, quotient, falling)));
    return detail::windowCurve (tri);
}

template <typename Sample>
inline Sample MicroLoopVoice::fallingWindowAt (Sample phase, double shape) noexcept
{
    using detail::broadcastTo;

    // phase - shape lies in [0, 1 - shape], so tri lies in [0, 1] already.
    const auto tri = broadcastTo<Sample> (1.0) - (phase - broadcastTo<Sample> (shape)) / broadcastTo<Sample> (1.0 - shape);
    return detail::windowCurve (tri);
}

inline double MicroLoopVoice::wrapReadPosition (double x, double frames) noexcept
{
    // Most positions lie within one loop length past the end: one
    // subtraction instead of the division (the same value but for a
    // position within rounding of twice the length).
    return (x >= frames && x < 2.0 * frames) ? x - frames : detail::wrapIntoRange (x, frames);
}

inline VoiceSample MicroLoopVoice::locate (const LoopBuffer& loop, double shape, bool floorPosition) noexcept
{
    const auto t = voiceCount + grain.voiceOffset;

    VoiceSample out;

    if (loop.frames != 0)
    {
        auto x = grain.voiceRate * t + grain.voiceStart;

        if (floorPosition)
            x = detail::floorOf (x);

        out.readPosition = wrapReadPosition (x, static_cast<double> (loop.frames));
    }

    out.windowLevel = windowAt (grain.voiceWindowInc * t, shape);
    voiceBusy = out.windowLevel > 0.0;
    return out;
}

inline void MicroLoopVoice::render (const LoopBuffer& loop, VoiceSample& out) const noexcept
{
    // A silent voice contributes exact zeros; skipping the read changes nothing.
    if (!voiceBusy || !loop.isReadable())
        return;

    const auto grainValue = readLoop (loop, out.readPosition) * out.windowLevel;

    out.left = panCos * grainValue;
    out.right = panSin * grainValue;
}

inline double MicroLoopVoice::readLoop (const LoopBuffer& loop, double r) noexcept
{
    const auto lastFrame = loop.frames - 1;

    // r lies in [0, frames) after the wrap; the guard keeps a stray value
    // (a non-number) on the last frame.
    // (frames converts through a signed integer: far below 2^63, and cheaper.)
    const auto whole = (r > -1.0 && r < static_cast<double> (static_cast<std::int64_t> (loop.frames))) ? static_cast<std::int64_t> (r) : static_cast<std::int64_t> (lastFrame);
    const auto j = static_cast<std::uint64_t> (whole);
    const auto k = j + 1 > lastFrame ? 0 : j + 1;

    // A voice walks through the loop a frame or so per sample, among
    // streams of delay memory that push its next frames out of the cache.
    if (const auto ahead = j + prefetchFrames; ahead < loop.frames)
        detail::prefetchForRead (loop.data + ahead * loop.channels);

    const auto bj = loop.frameAt (j);
    return bj + (r - static_cast<double> (whole)) * (loop.frameAt (k) - bj);
}

} // namespace PRT
