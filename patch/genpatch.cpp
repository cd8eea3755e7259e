/*
 * Prepares the patch outside the block loop and takes in the engine's events. Set-up goes from
 * named data references through views and size requests to zeroed memory, then queues the start-up
 * bangs in sorted order. Later, a data-view update makes the affected views re-read their
 * reference, and for a delay the new pointer and frame count pass through delayMemory to the
 * network. Parameter events all end in the parameter set path. Reference 0 is the loop buffer, so
 * delay d sits at reference d + 1 throughout, and the set-up steps depend on each other's results
 * and must keep their order.
 */
#include "patch/genpatch.h"

#include "patch/GlobalRandom.h"
#include "patch/PatchTime.h"
#include "runtime/EngineInterface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace PRT
{

namespace
{

/** Names of the data references in index order: the loop buffer, the main
    delays of lines 1 to 16, then both all-pass delays of each line.
*/
constexpr std::array<const char*, genpatch::numDataRefs> dataRefNames{{
    "src1",
    "gen_01_delay_27_bufferobj",
    "gen_01_delay_28_bufferobj",
    "gen_01_delay_29_bufferobj",
    "gen_01_delay_30_bufferobj",
    "gen_01_delay_31_bufferobj",
    "gen_01_delay_32_bufferobj",
    "gen_01_delay_33_bufferobj",
    "gen_01_delay_34_bufferobj",
    "gen_01_delay_35_bufferobj",
    "gen_01_delay_36_bufferobj",
    "gen_01_delay_37_bufferobj",
    "gen_01_delay_38_bufferobj",
    "gen_01_delay_39_bufferobj",
    "gen_01_delay_40_bufferobj",
    "gen_01_delay_41_bufferobj",
    "gen_01_delay_42_bufferobj",
    "gen_01_d1_ap1_bufferobj",
    "gen_01_d1_ap2_bufferobj",
    "gen_01_d2_ap1_bufferobj",
    "gen_01_d2_ap2_bufferobj",
    "gen_01_d3_ap1_bufferobj",
    "gen_01_d3_ap2_bufferobj",
    "gen_01_d4_ap1_bufferobj",
    "gen_01_d4_ap2_bufferobj",
    "gen_01_d5_ap1_bufferobj",
    "gen_01_d5_ap2_bufferobj",
    "gen_01_d6_ap1_bufferobj",
    "gen_01_d6_ap2_bufferobj",
    "gen_01_d7_ap1_bufferobj",
    "gen_01_d7_ap2_bufferobj",
    "gen_01_d8_ap1_bufferobj",
    "gen_01_d8_ap2_bufferobj",
    "gen_01_d9_ap1_bufferobj",
    "gen_01_d9_ap2_bufferobj",
    "gen_01_d10_ap1_bufferobj",
    "gen_01_d10_ap2_bufferobj",
    "gen_01_d11_ap1_bufferobj",
    "gen_01_d11_ap2_bufferobj",
    "gen_01_d12_ap1_bufferobj",
    "gen_01_d12_ap2_bufferobj",
    "gen_01_d13_ap1_bufferobj",
    "gen_01_d13_ap2_bufferobj",
    "gen_01_d14_ap1_bufferobj",
    "gen_01_d14_ap2_bufferobj",
    "gen_01_d15_ap1_bufferobj",
    "gen_01_d15_ap2_bufferobj",
    "gen_01_d16_ap1_bufferobj",
    "gen_01_d16_ap2_bufferobj",
}};

constexpr const char* dataRefTag = "buffer~";

/** Order keys of the start-up bangs: "mix" comes last, after everything it blends. */
constexpr std::uint64_t startupOrderKey (ParameterIndex index) noexcept
{
    // The keys are sorted ascending, so any value above 0 puts "mix" behind the rest.
    return index == PatchParameterIndex::mix ? 6 : 0;
}

} // namespace

//==============================================================================
genpatch::genpatch() = default;

genpatch::~genpatch()
{
    // The views go before the references they look at; each reference frees
    // only memory it allocated itself, never memory lent from outside.
    loopBufferView.reset();
    for (auto& view : delayViews)
        view.reset();
    loopView.reset();
}

//==============================================================================
void genpatch::initialize()
{
    for (Index i = 0; i < numDataRefs; ++i)
    {
        auto& ref = dataRefs[i];
        ref.setName (dataRefNames[i]);
        ref.setTag (dataRefTag);
        ref.setFile (nullptr);
        ref.setInternal (i != loopBufferRefIndex);
    }

    // The order matters: resetState() supplies the rate that requestMemory() sizes by,
    // createViews() makes the views it dereferences, and allocateMemory() can only serve requests
    // already made.
    resetState();
    initializeSubpatchers();
    createViews();
    requestMemory();
    seedNoiseGenerators();

    initializeMessageObjects();

    allocateMemory();

    // The time is stamped before scheduleStartup(), which queues its clock event at currentTime.
    // Without an engine the time is 0 and nothing is queued.
    const MillisecondTime now = engine != nullptr ? engine->getCurrentTime() : 0.0;
    stampTime (now);
    scheduleStartup();
}

void genpatch::resetState()
{
    // A provisional rate that lets requestMemory() compute sizes during initialize();
    // prepareToProcess() brings the actual one.
    sampleRate = 44100.0;
    invSampleRate = 1.0 / 44100.0;
    blockSize = 0;
    maxBlockSize = 0;
    sampleOffset = 0;
    sampleCounter = 0;
    signalsAllocated = false;
    signalCoreSetUp = false;
    loopBufferSetUp = false;
    isLoopBufferKnownClear = false;

    for (std::size_t i = 0; i < numParameters; ++i)
    {
        // Stored directly, without running the set path. The start-up bangs apply these values
        // again later, so until then the core's inputs hold the literals assigned below.
        parameterValues[i] = patchParameters[i].initialValue;
        parameterLastValues[i] = 0.0;
    }

    gen_01_baseDelay = 0;
    gen_01_damping = 0.2;
    gen_01_loopBlend = 0;
    gen_01_voiceLength = 5000;
    gen_01_jitterDepth = 2;
    gen_01_octaveJumps = 0;
    gen_01_startSpread = 1;
    gen_01_windowShape = 0.01;
    gen_01_rateSpread = 0.5;
    gen_01_spread = 0;
    gen_01_recirculation = 0;
    gen_01_allpassGain = 0.54;
    gen_01_modRate = 0.5;
    gen_01_modDepth = 1;
    recordGainTarget = 0;
    overdubGainTarget = 0;
    triggerRateValue = 10;
    startBaseValue = 1;

    dampingScale.prepare (0, 100, 0.2, 0.9);
    blendScale.prepare (0, 100, 0, 1);
    feedbackScale.prepare (0, 100, 0, 0.95);
    depthScale.prepare (0, 100, 0, 3);
    jitterScale.prepare (0, 100, 1, 4);

    mixNumberBox = {};
    mixDivisor = 100;
    mixTargetBox = {};
    mixRamp.prepare (0.0, 10.0);

    baseDelayRamp.clear();
    spreadRamp.clear();
    jitterPole = 0;
    jitterPoleTime = 0;

    // Null data and zero frames make the lines read 0 and skip writes until refreshDelayMemory()
    // fills them in.
    for (auto& memory : delayMemory)
        memory = {};

    resetSignalCore();
}

void genpatch::initializeSubpatchers()
{
    const Index offset = numParameters;

    // The engine and the parent are handed over first, so that each subpatcher's own initialize()
    // already finds them.
    for (auto* subpatcher : subpatchers)
    {
        subpatcher->engine = engine;
        subpatcher->parentEventTarget = this;
        subpatcher->initialize();
    }

    // Each subpatcher's parameters would follow those of the ones before it
    // (none of them has any).
    fullMix.parameterOffset = offset;
    preqLevel.parameterOffset = offset + fullMix.getNumParameters();
}

void genpatch::createViews()
{
    // Two views share reference 0, so whatever re-reads or reallocates the loop buffer has to
    // treat both.
    dataRefs[0].setIndex (0);
    loopView = DataViewRef<float, Float32Buffer> (dataRefs[0]);
    loopBufferView = DataViewRef<float, Float32Buffer> (dataRefs[0]);

    for (std::size_t d = 0; d < numDelays; ++d)
    {
        auto& ref = dataRefs[d + 1];
        ref.setIndex (static_cast<DataRefIndex> (d + 1));
        delayViews[d] = DataViewRef<double, Float64Buffer> (ref);
    }
}

// Each delay gets a power of two of frames so that a position wraps with a mask. At 44100 Hz a
// main delay of 0.5 s is 22050 samples, which takes 32768 frames and the mask 32767; an all-pass
// delay of 2 s is 88200 samples in 131072 frames. maxDelay keeps the unrounded size.
void genpatch::requestMemory()
{
    for (std::size_t d = 0; d < numDelays; ++d)
    {
        const double seconds = d < numLines ? mainDelaySeconds : allpassDelaySeconds;
        const Index size = delaySizeSamples (seconds, sampleRate);
        const Index frames = smallestPowerOfTwoAtLeast (size);

        auto& memory = delayMemory[d];
        memory.maxDelay = size;
        memory.mask = frames - 1;

        auto& ref = dataRefs[d + 1];
        // The larger of the old and new request is kept, so a lower sample rate never shrinks a
        // request.
        ref.setRequestedSizeInBytes (std::max (ref.getRequestedSizeInBytes(), frames * sizeof (double)));
        delayViews[d]->setRequestedChannels (1);
    }

    // The loop buffer is mono float and is not rounded to a power of two: five seconds at 44100 Hz
    // are 220500 frames, or 882000 bytes.
    const Index loopFrames = loopBufferFrames (sampleRate);
    const Index loopChannels = 1;
    auto& loopRef = dataRefs[0];
    loopRef.setRequestedSizeInBytes (std::max (loopRef.getRequestedSizeInBytes(), loopFrames * loopChannels * sizeof (float)));
    loopBufferView->setRequestedChannels (loopChannels);
}

void genpatch::allocateMemory()
{
    for (Index i = 0; i < numDataRefs; ++i)
    {
        auto& ref = dataRefs[i];

        if (i == loopBufferRefIndex)
        {
            // Dropped before the memory can change, and left false although the memset below
            // zeroes it, so a later clear does not rely on what an earlier one saw.
            isLoopBufferKnownClear = false;
            // allocateIfNeeded() returns the view to use from here on, so its result has to
            // replace the held one.
            loopView = loopView->allocateIfNeeded();
            loopBufferView = loopBufferView->allocateIfNeeded();
        }
        else
        {
            delayViews[i - 1] = delayViews[i - 1]->allocateIfNeeded();
        }

        // The whole actual size is zeroed, which may exceed the request. Data is null when the
        // memory could not be obtained; the engine is notified even then. The pointers in
        // delayMemory are not touched here, that is the work of refreshDelayMemory().
        if (ref.getRequestedSizeInBytes() != 0)
        {
            if (ref.getData() != nullptr)
                std::memset (ref.getData(), 0, static_cast<std::size_t> (ref.getSizeInBytes()));

            if (engine != nullptr)
                engine->sendDataRefUpdated (static_cast<DataRefIndex> (i));
        }
    }
}

void genpatch::seedNoiseGenerators() noexcept
{
    // Each generator gets its own clock reading and its own random offset, so the eight do not
    // share one seed value. With an offset of 2500 and 1000000 ticks, the number turned into a
    // seed is 1002500 x 1000000.
    for (auto& generator : noise)
    {
        const auto ticks = static_cast<double> (readProcessorClock());
        const double r = std::abs (s_globalRandom.nextUniform()) * 10000.0;
        generator.seed (toSeedWord ((r + ticks) * 1000000.0));
    }
}

void genpatch::scheduleStartup()
{
    if (engine == nullptr)
        return;

    engine->scheduleClockEvent (this, startupClockId, currentTime);

    // Emptied first, so that a repeated initialize() does not queue parameters twice.
    parameterStartupIndices.length = 0;
    parameterStartupOrder.length = 0;

    for (ParameterIndex i = 0; i < numParameters; ++i)
    {
        parameterStartupIndices.push (i);
        parameterStartupOrder.push (startupOrderKey (i));
    }

    // The indices move along with their keys. For keys 0, 6, 0 and indices 0, 1, 2 the result is
    // 0, 0, 6 and 0, 2, 1: the "mix" entry goes last and the others keep their order.
    listquicksort (parameterStartupOrder, parameterStartupIndices, 0, static_cast<std::int64_t> (parameterStartupOrder.size()) - 1, true);

    // All bangs carry the same delay, so only the order of these calls conveys the sorted order.
    for (std::size_t i = 0; i < parameterStartupIndices.size(); ++i)
        engine->scheduleParameterBang (parameterStartupIndices[i], startupBangDelayMs);
}

//==============================================================================
void genpatch::stampTime (MillisecondTime time) noexcept
{
    currentTime = time;
    // The offset is measured from the engine's present time; without an engine the event's own
    // time stands in for it.
    const MillisecondTime engineTime = engine != nullptr ? engine->getCurrentTime() : time;
    sampleOffset = computeSampleOffset (time, engineTime, sampleRate, blockSize);
}

DataRef* genpatch::getDataRef (DataRefIndex index)
{
    if (index < 0 || index >= static_cast<DataRefIndex> (numDataRefs))
        return nullptr;

    return &dataRefs[static_cast<std::size_t> (index)];
}

// Copies the view's pointer and frame count, with 0 frames whenever the data is null, and passes
// them on at once so the network does not keep a stale pointer. mask and maxDelay stay as the size
// request left them.
void genpatch::refreshDelayMemory (std::size_t delay) noexcept
{
    auto& memory = delayMemory[delay];
    const auto& view = delayViews[delay];
    memory.data = view ? view->getData() : nullptr;
    memory.frames = view && memory.data != nullptr ? view->getSize() : 0;
    lendDelayMemoryToNetwork (delay);
}

void genpatch::processDataViewUpdate (DataRefIndex index, MillisecondTime time)
{
    stampTime (time);

    if (index == loopBufferRefIndex)
    {
        // Memory lent anew may hold anything, even at the address a clear saw.
        isLoopBufferKnownClear = false;

        if (loopView)
            loopView->reInit();

        if (loopBufferView)
            loopBufferView->reInit();
    }
    else if (index >= 1 && index < static_cast<DataRefIndex> (numDataRefs))
    {
        const auto delay = static_cast<std::size_t> (index - 1);

        // The view has to re-read its reference before refreshDelayMemory() copies from it, or the
        // old pointer would be lent again.
        if (delayViews[delay])
            delayViews[delay]->reInit();

        refreshDelayMemory (delay);
    }

    for (auto* subpatcher : subpatchers)
        subpatcher->processDataViewUpdate (index, time);
}

//==============================================================================
//==============================================================================
void genpatch::processParameterEvent (ParameterIndex index, ParameterValue value, MillisecondTime time)
{
    setParameterValue (index, value, time);
}

void genpatch::processParameterBangEvent (ParameterIndex index, MillisecondTime time)
{
    setParameterValue (index, getParameterValue (index), time);
}

void genpatch::processNormalizedParameterEvent (ParameterIndex index, ParameterValue normalizedValue, MillisecondTime time)
{
    setParameterValueNormalized (index, normalizedValue, time);
}

void genpatch::processOutletAtCurrentTime (EngineLink*, Index, ParameterValue) {}

void genpatch::processOutletEvent (EngineLink* sender, Index index, ParameterValue value, MillisecondTime time)
{
    stampTime (time);
    processOutletAtCurrentTime (sender, index, value);
}

//==============================================================================
void genpatch::listswapelements (patchindexlist& elements, std::int64_t a, std::int64_t b)
{
    // Both are read before either is written; a negative position reads past the end.
    const auto positionA = static_cast<std::size_t> (a);
    const auto positionB = static_cast<std::size_t> (b);
    const auto valueA = elements[positionA];
    const auto valueB = elements[positionB];
    elements[positionA] = valueB;
    elements[positionB] = valueA;
}

void genpatch::listquicksort (patchindexlist& keys, patchindexlist& other, std::int64_t first, std::int64_t last, bool ascending)
{
    // Lomuto partitioning around the last key; the left part is sorted by
    // recursion and the right part by the next round of the loop. Only the
    // ascending order is ever asked for.
    (void) ascending;

    while (first < last)
    {
        const auto pivot = static_cast<double> (keys[static_cast<std::size_t> (last)]);
        // Last position of the part not greater than the pivot; it starts one before the range
        // because that part is still empty.
        std::int64_t boundary = first - 1;

        for (std::int64_t i = first; i < last; ++i)
        {
            // Keys equal to the pivot go left. With all keys equal the left part is therefore
            // everything but the pivot, and the recursion goes about as deep as the list is long,
            // which is small for the fourteen start-up entries.
            if (!(static_cast<double> (keys[static_cast<std::size_t> (i)]) > pivot))
            {
                ++boundary;
                listswapelements (keys, boundary, i);
                listswapelements (other, boundary, i);
            }
        }

        // The pivot moves to boundary + 1, its final place, so the right part begins at boundary +
        // 2.
        listswapelements (keys, boundary + 1, last);
        listswapelements (other, boundary + 1, last);

        listquicksort (keys, other, first, boundary, ascending);
        first = boundary + 2;
    }
}

double genpatch::computeJitterPole (double newSampleRate) noexcept
{
    // ln (10^4): the smoother falls to 10^-4 of a step in the time constant.
    constexpr double decayLog = 9.2103403719762;
    // At 44100 Hz this is 0.444 x 44100 = 19580.4 samples, giving a pole of about 0.99953; raised
    // to the power 19580.4 it comes to 10^-4.
    const double samples = jitterTimeConstantSeconds * newSampleRate;

    // Written as a negation so that a NaN is caught too. Without this exit a rate of 0 would give
    // exp (-infinity) = 0, a smoother that jumps instead of standing still, and a negative rate a
    // pole above 1.
    if (!(samples > 0.0))
        return 1.0;

    return std::exp (-decayLog / samples);
}

} // namespace PRT
