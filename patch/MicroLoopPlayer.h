#pragma once

#include "patch/LoopBuffer.h"
#include "patch/MicroLoopVoice.h"

#include <array>
#include <cstddef>

namespace PRT
{

/**
    The eight micro-loop voices with their allocation and their random grain
    candidates.

    Every sample draws a candidate grain (start, octave rate, window length,
    pan) from seven uniform values; a trigger in the next sample hands that
    candidate, with the offset of the trigger before it, to the lowest voice
    that was silent in the previous sample (a trigger finding every voice busy
    is dropped).

    The candidate is evaluated only when a voice takes it: the draws and the
    settings of its sample are kept and turned into a grain at that moment,
    with exactly the values an eager evaluation would give. Audio thread
    only; allocates nothing.
*/
class MicroLoopPlayer
{
public:
    static constexpr std::size_t numVoices = 8;
    static constexpr std::size_t numCandidateDraws = 7;

    /** The longest stretch locateStretch() takes. */
    static constexpr std::size_t maxStretchSamples = 512;

    /** Settings constant over a block. */
    struct Settings
    {
        double voiceLengthMs = 0;
        double octaveJumps = 0; // 0 or 1: scales the random octave exponent
        double startSpread = 0; // scales the random start offset
        double windowShape = 0; // apex of the window, clamped to 0..1 here
    };

    /** Stores the rate (window lengths) and forgets the voices' latched
        grains; the candidate of the last sample, the voices' counts and
        busy flags run on.
    */
    void prepare (double sampleRate, std::size_t maxBlockSize) noexcept;

    /** Every voice silent and unlatched, the candidates zero. */
    void reset() noexcept;

    /**
        Runs the voices for one sample.
        triggered: the trigger phasor fired in this sample;
        draws: this sample's seven uniform values in [-1, 1) (they form the
        candidate for the next sample); startBase: base of the start position
        (a fraction of the buffer); heldOffset: the phasor's held offset at the
        end of this sample. Writes each voice's output into voicesOut and
        returns the number of sounding voices.
    */
    int processSample (const LoopBuffer& loop,
                       bool triggered,
                       const std::array<double, numCandidateDraws>& draws,
                       double startBase,
                       double heldOffset,
                       const Settings& settings,
                       std::array<VoiceSample, numVoices>& voicesOut) noexcept;

    /** Where every voice stands in each sample of a stretch. */
    struct LocatedStretch
    {
        // A cache line longer than a stretch, so that the arrays do not all
        // share their cache sets.
        using Signal = std::array<double, maxStretchSamples + 8>;

        std::array<Signal, numVoices> readPosition{}; // wrapped, frames
        std::array<Signal, numVoices> windowLevel{};  // 0 while a voice is silent
        std::array<Signal, numVoices> panCos{}, panSin{};
        std::array<int, maxStretchSamples> numSounding{};
    };

    /**
        The first half of length samples (length <= maxStretchSamples) at
        once: allocation, read positions and window levels, exactly as
        processSample() finds them sample by sample. draws[g][j] is draw g of
        sample j; triggered, startBase and heldOffset hold one value a sample.
        The voices' state moves on by the stretch. Then renderSample() reads
        the loop for each sample (after the recorder has written it).
    */
    const LocatedStretch& locateStretch (const LoopBuffer& loop,
                                         std::size_t length,
                                         const bool* triggered,
                                         const std::array<const double*, numCandidateDraws>& draws,
                                         const double* startBase,
                                         const double* heldOffset,
                                         const Settings& settings) noexcept;

    /** The second half of sample j of the located stretch: every sounding
        voice reads the loop (none reads without one). */
    static void renderSample (const LoopBuffer& loop, const LocatedStretch& located, std::size_t j, std::array<VoiceSample, numVoices>& voicesOut) noexcept;

    /** renderSample()'s grain of voice v for samples 0 to length - 1 at once,
        into left[j] and right[j]: for a stretch whose reads do not depend on
        the order of the recorder's writes (see readsAvoid()). */
    static void renderVoice (const LoopBuffer& loop, const LocatedStretch& located, std::size_t v, std::size_t length, double* left, double* right) noexcept;

    /** Whether no sounding voice of the stretch reads any of numWritten
        frames from firstWritten on (wrapping at the end of the loop).
        A readable loop only. */
    static bool readsAvoid (const LoopBuffer& loop, const LocatedStretch& located, std::size_t length, std::uint64_t firstWritten, std::uint64_t numWritten) noexcept;

    const MicroLoopVoice& getVoice (std::size_t index) const noexcept { return voices[index]; }

private:
    struct Candidate
    {
        std::array<double, numCandidateDraws> draws{};
        double startBase = 0;
        double startSpread = 0;
        double octaveJumps = 0;
        double voiceLengthMs = 0;
        double sampleRate = 0;
        double loopFrames = 0;
        double nextOffset = 0; // the held offset the next trigger hands on
        bool hasDraws = false; // a new instance's candidate is all zeros
    };

    GrainStart evaluateCandidate() const noexcept;

    /** Takes sample j's draws and values as the candidate. */
    void holdCandidate (const std::array<const double*, numCandidateDraws>& draws,
                        const double* startBase,
                        const double* heldOffset,
                        std::size_t j,
                        const Settings& settings,
                        double frames) noexcept;

    /** Voice v through samples from..to of the stretch, no trigger among them but at from. */
    void locateVoice (std::size_t v, std::size_t from, std::size_t to, double shape, double frames, bool hasLoop) noexcept;

    std::array<MicroLoopVoice, numVoices> voices;
    Candidate candidate;
    double sampleRate = 0;
    LocatedStretch located;
};

} // namespace PRT
