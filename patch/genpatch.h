#pragma once

#include "patch/ControlChangeInput.h"
#include "patch/ControlRamp.h"
#include "patch/DisplaySamplers.h"
#include "patch/FeedbackDelayNetwork.h"
#include "patch/GainSlide.h"
#include "patch/InputConditioner.h"
#include "patch/JitterSmoother.h"
#include "patch/LineRamp.h"
#include "patch/LoopRecorder.h"
#include "patch/MicroLoopPlayer.h"
#include "patch/NoiseGenerator.h"
#include "patch/NumberBox.h"
#include "patch/OutputStage.h"
#include "patch/PatchList.h"
#include "patch/PatchMessages.h"
#include "patch/PatchParameters.h"
#include "patch/ScaleObject.h"
#include "patch/Subpatcher_05.h"
#include "patch/Subpatcher_06.h"
#include "patch/TriggerPhasor.h"
#include "runtime/DataRef.h"
#include "runtime/DataViewRef.h"
#include "runtime/InterleavedAudioBuffer.h"
#include "runtime/PatcherInterface.h"

#include <array>
#include <vector>

namespace PRT
{

/**
    The memory of one delay line as the signal core uses it: the samples of its
    data reference, their count N (a power of two, so positions wrap with the
    mask) and the longest delay the line may ask for.

    data and frames follow the data reference after every data-view update;
    mask and maxDelay are set by the signal setup. data is null (and frames 0)
    when the memory could not be obtained: reads then give 0 and writes are
    skipped.
*/
struct DelayMemory
{
    double* data = nullptr;
    Index frames = 0;
    Index mask = 0;
    Index maxDelay = 0;
};

/**
    The effect patch: the loop recorder with its micro-loop voices feeding a
    sixteen-line feedback delay network, under fourteen parameters.

    The processor makes the patch with new and hands it to the engine's
    setPatcher(), which owns it from then on, calls initialize() once and
    releases it with destroy().

    Threads: construction, initialize(), prepareToProcess() and destruction run
    on the thread that builds and prepares the processor while no block runs;
    everything else (parameter sets, events, process()) runs on the thread
    that runs the engine's blocks. The patch takes no lock; nothing it does on
    the audio thread allocates.
*/
class genpatch : public PatcherInterfaceImpl
{
public:
    static constexpr Index numParameters = PatchParameterIndex::count;
    static constexpr std::size_t numLines = FeedbackDelayNetwork::numLines;
    static constexpr std::size_t numAllpassDelays = 2 * numLines;
    static constexpr std::size_t numDelays = numLines + numAllpassDelays;
    static constexpr Index numDataRefs = 1 + numDelays;
    static constexpr std::size_t numNoiseGenerators = 8;
    static constexpr std::size_t numScratchSignals = 24;

    /** The data reference of the loop buffer "src1". */
    static constexpr DataRefIndex loopBufferRefIndex = 0;

    /** The data reference of the main delay of a line (0 to 15). */
    static constexpr DataRefIndex mainDelayRefIndex (std::size_t line) noexcept { return static_cast<DataRefIndex> (1 + line); }

    /** The data reference of all-pass delay 0 or 1 of a line (0 to 15). */
    static constexpr DataRefIndex allpassDelayRefIndex (std::size_t line, std::size_t stage) noexcept
    {
        return static_cast<DataRefIndex> (1 + numLines + 2 * line + stage);
    }

    /** The clock under which the start-up bang arrives (the pattern 0xcc0bcc09). */
    static constexpr ClockId startupClockId = -871642103;

    /** Memory lengths in seconds of the sample rate. */
    static constexpr double mainDelaySeconds = 0.5;
    static constexpr double allpassDelaySeconds = 2.0;
    static constexpr double loopBufferSeconds = 5.0;

    /** Time constant of the jitter smoother: a decay to 10^-4 in this time. */
    static constexpr double jitterTimeConstantSeconds = 0.444;

    /** Engine time in ms added to the start-up parameter bangs. */
    static constexpr MillisecondTime startupBangDelayMs = 0.0;

    genpatch();
    ~genpatch() override;

    genpatch (const genpatch&) = delete;
    genpatch& operator= (const genpatch&) = delete;

    //==============================================================================
    // Parameters (indices 0 to 13 are the patch's own; higher ones would belong
    // to the subpatchers, which have none, and answer "bogus" / 0).
    Index getNumParameters() const override;
    const char* getParameterName (ParameterIndex index) const override;
    const char* getParameterId (ParameterIndex index) const override;
    void getParameterInfo (ParameterIndex index, ParameterInfo* info) const override;
    ParameterValue getParameterValue (ParameterIndex index) override;

    /** Stamps the time, then runs the parameter's set path. A value that is not a number is ignored. */
    void setParameterValue (ParameterIndex index, ParameterValue value, MillisecondTime time) override;

    ParameterValue convertToNormalizedParameterValue (ParameterIndex index, ParameterValue value) const override;
    ParameterValue convertFromNormalizedParameterValue (ParameterIndex index, ParameterValue normalizedValue) const override;
    ParameterValue constrainParameterValue (ParameterIndex index, ParameterValue value) const override;

    /** Reports the parameter's current value (or 0 when ignoreValue) to the engine. */
    void sendParameter (ParameterIndex index, bool ignoreValue) override;

    //==============================================================================
    /** Names the memory, seeds the noise, allocates and zeroes all 49 memory blocks
        and queues the first block's start-up events. Allocates; not on the audio thread.
    */
    void initialize() override;
    using PatcherInterface::initialize;

    Index getNumMidiInputPorts() const override { return 1; }
    Index getNumMidiOutputPorts() const override { return 0; }
    Index getNumInputChannels() const override { return 2; }
    Index getNumOutputChannels() const override { return 2; }

    /**
        Sizes the signal buffers for the largest block and, when the rate or the
        block size changed, when forced or the first time, sizes and clears the
        delay memories, resets the signal core and asks for a five-second loop
        buffer at the new rate. Allocates; never while a block runs.
    */
    void prepareToProcess (number newSampleRate, Index newMaxBlockSize, bool force) override;

    /**
        Runs one block: the input stage, the dry/wet ramp, the recorder's
        gains, the signal core, the crossfade, the output stage and the display
        samplers. Input samples that are not finite are taken as 0, finite
        ones are bounded to +-maxSampleLevel, for the dry path and the core
        alike. A block longer than the prepared largest one runs in pieces
        that fit.
        Audio thread; allocates nothing; flushes denormals while it runs.
    */
    void process (ConstSampleArray inputs, Index numInputs, SampleArray outputs, Index numOutputs, Index frames) override;

    //==============================================================================
    void extractState (PatcherStateInterface&) override {}
    Index getNumDataRefs() const override { return numDataRefs; }

    /** The data reference of an index 0 to 48; null for any other. */
    DataRef* getDataRef (DataRefIndex index) override;

    Index getNumSignalInParameters() const override { return 0; }
    Index getNumSignalOutParameters() const override { return 0; }
    const char* resolveTag (MessageTag tag) const override;
    Index getMaxBlockSize() const override { return maxBlockSize; }
    number getSampleRate() const override { return sampleRate; }
    bool hasFixedVectorSize() const override { return false; }
    MillisecondTime getPatcherTime() const override { return currentTime; }

    //==============================================================================
    void processMidiEvent (MillisecondTime time, std::int32_t port, const std::uint8_t* data, Index length) override;

    /** Lets the views of a data reference re-read its memory and size. */
    void processDataViewUpdate (DataRefIndex index, MillisecondTime time) override;

    void processParameterEvent (ParameterIndex index, ParameterValue value, MillisecondTime time) override;

    /** Applies the parameter's current value again through its set path. */
    void processParameterBangEvent (ParameterIndex index, MillisecondTime time) override;

    void processNormalizedParameterEvent (ParameterIndex index, ParameterValue normalizedValue, MillisecondTime time) override;
    void processNumMessage (MessageTag tag, ObjectId objectId, MillisecondTime time, number payload) override;
    void processListMessage (MessageTag tag, ObjectId objectId, MillisecondTime time, const list& payload) override;
    void processBangMessage (MessageTag tag, ObjectId objectId, MillisecondTime time) override;
    void processClockEvent (MillisecondTime time, ClockId clockId, bool hasValue, ParameterValue value) override;
    void processOutletAtCurrentTime (EngineLink* sender, Index index, ParameterValue value) override;
    void processOutletEvent (EngineLink* sender, Index index, ParameterValue value, MillisecondTime time) override;

    //==============================================================================
    /** The pole of a one-pole smoother that decays to 10^-4 in the jitter time
        constant at the given rate; 1 (standing still) at a rate of 0.
    */
    static double computeJitterPole (double sampleRate) noexcept;

    /** Samples of a delay of the given seconds at a rate, rounded down: at least 2. */
    static Index delaySizeSamples (double seconds, double rate) noexcept;

    /** Frames of the five-second loop buffer at a rate (truncated); 0 for a rate of 0. */
    static Index loopBufferFrames (double rate) noexcept;

    static Index smallestPowerOfTwoAtLeast (Index n) noexcept;

    /** Sorts keys[first..last] ascending and makes every swap in other as well. */
    static void listquicksort (patchindexlist& keys, patchindexlist& other, std::int64_t first, std::int64_t last, bool ascending);

    /** Swaps two elements; a position past the end reads 0 and writes the spare element. */
    static void listswapelements (patchindexlist& elements, std::int64_t a, std::int64_t b);

    //==============================================================================
    // Block bookkeeping.
    number sampleRate = 44100.0;
    number invSampleRate = 1.0 / 44100.0; // 0 while the rate is 0
    Index blockSize = 0;                  // frames of the current block
    Index maxBlockSize = 0;               // largest block the buffers hold
    MillisecondTime currentTime = 0;      // time of the last time stamping
    SampleOffset sampleOffset = 0;        // where in the block that time falls
    std::uint64_t sampleCounter = 0;      // frames processed before the current block
    bool signalsAllocated = false;

    //==============================================================================
    // Inputs of the signal core, written by the parameters' value chains.
    double gen_01_baseDelay = 0;      // ms
    double gen_01_damping = 0.2;      // 0 to 1
    double gen_01_loopBlend = 0;      // 0 to 1
    double gen_01_voiceLength = 5000; // ms
    double gen_01_jitterDepth = 2;    // ms
    double gen_01_octaveJumps = 0;    // 0 or 1
    double gen_01_startSpread = 1;    // fixed
    double gen_01_windowShape = 0.01; // 0.001 to 0.999
    double gen_01_rateSpread = 0.5;   // fixed
    double gen_01_spread = 0;         // 0.001 to 1
    double gen_01_recirculation = 0;  // 0 to 0.95
    double gen_01_allpassGain = 0.54; // 0 to 1
    double gen_01_modRate = 0.5;      // Hz
    double gen_01_modDepth = 1;       // ms
    double recordGainTarget = 0;      // 1 records the input, 0 records nothing
    double overdubGainTarget = 0;     // share of the old loop content kept: 0.5 or 1

    /** The constant sources behind the trigger-rate and start-base signals. */
    double triggerRateValue = 10;
    double startBaseValue = 1;

    /** The dry/wet ramp: the "mix" chain sets its targets, the block loop runs it. */
    LineRamp mixRamp;

    //==============================================================================
    // Signal-core state that the control side sets up.

    /** 50 ms glides of gen_01_baseDelay and gen_01_spread; the setup leaves them
        resting at the current inputs.
    */
    ControlRamp baseDelayRamp, spreadRamp;

    /** The jitter smoother's pole, computed for the current rate by every signal
        setup, and the time constant it was computed for.
    */
    double jitterPole = 0;
    double jitterPoleTime = 0;

    /** The eight xoshiro256+ generators of the voices and the network, seeded by initialize(). */
    std::array<NoiseGenerator, numNoiseGenerators> noise;

    //==============================================================================
    // The signal core's stages, run by gen_01_perform() (genpatchPerform.cpp)
    // in stretches of up to 512 samples, each stage over the stretch in turn;
    // the result is that of running them sample by sample. The signal setup
    // prepares them.
    InputConditioner inputConditioner;
    LoopRecorder loopRecorder;
    TriggerPhasor triggerPhasor;
    MicroLoopPlayer microLoops;
    JitterSmoother jitterSmoother;
    FeedbackDelayNetwork network;

    /** Per-sample values gen_01_perform() passes between the stages of a
        stretch (here rather than on the audio thread's stack).
    */
    struct StretchSignals
    {
        using Signal = FeedbackDelayNetwork::BlockInputs::Signal;

        std::array<Signal, numNoiseGenerators> draws;
        Signal conditioned, heldOffsets;
        std::array<bool, FeedbackDelayNetwork::maxBlockSamples> triggers;
    };

    StretchSignals stretchSignals;

    // The block loop's stages around the core.
    GainSlide recordGainSlide{GainSlide::recordGainCoefficient};
    GainSlide overdubGainSlide{GainSlide::overdubGainCoefficient};
    OutputStage outputStage;
    DisplaySamplers displaySamplers;

    //==============================================================================
    // Memory.

    /** The loop buffer "src1" as the recorder and the voices see it (re-read at
        every data-view update of index 0), and the view through which the patch
        sizes and clears it.
    */
    DataViewRef<float, Float32Buffer> loopView, loopBufferView;

    /** Whether every sample of the loop buffer's memory is known to be 0: from a clear
        until the next block runs (the recorder writes every block), the memory is lent
        or sized anew, or the reference holds other memory than the clear saw
        (clearedLoopData, clearedLoopBytes). A clear meanwhile has nothing to write.
    */
    bool isLoopBufferKnownClear = false;
    const std::uint8_t* clearedLoopData = nullptr;
    Index clearedLoopBytes = 0;

    /** Views of the 48 delay memories, in data-reference order (index 1 to 48). */
    std::array<DataViewRef<double, Float64Buffer>, numDelays> delayViews;

    /** The delay memories in data-reference order: the 16 main delays, then the
        two all-pass delays of each line.
    */
    std::array<DelayMemory, numDelays> delayMemory;

    DelayMemory& mainDelayMemory (std::size_t line) noexcept { return delayMemory[line]; }
    DelayMemory& allpassDelayMemory (std::size_t line, std::size_t stage) noexcept { return delayMemory[numLines + 2 * line + stage]; }

    //==============================================================================
    // Signal buffers, each at least maxBlockSize long after prepareToProcess().
    std::array<std::vector<double>, numScratchSignals> signals;
    std::vector<double> triggerRateSignal, startBaseSignal;
    std::vector<double> zeroInput;   // reads 0 everywhere: stands in for a missing input
    std::vector<double> dummyOutput; // takes a missing output and discarded signals

    /** "Full_Mix~", the dry/wet crossfade. */
    Subpatcher_05 fullMix;

    /** "preq_Level~", the input stage. */
    Subpatcher_06 preqLevel;

    //==============================================================================
    // Messages, MIDI and presets (genpatchMessages.cpp, genpatchMidi.cpp,
    // genpatchPresets.cpp).

    static constexpr std::size_t numControlChangeInputs = 11;

    /** Values a list sent to the record-state message box keeps; only the first is ever output. */
    static constexpr std::size_t recordStateBoxCapacity = 64;

    /** 17: the messages of patchMessageInfos. */
    MessageIndex getNumMessages() const override;

    /** The description of an outgoing message; NullMessageInfo above index 16. */
    const MessageInfo* getMessageInfo (MessageIndex index) const override;

    /**
        Writes the preset id "prt", every parameter's current value as the
        double "value" of a substate under its id, and the subpatchers' own
        (empty) states under "__sps". Allocates: the state's operations do.
    */
    void getPreset (PatcherStateInterface& state) override;

    /**
        Runs the set path of every parameter whose substate is not empty, with
        that substate's "value", "mix" last; a parameter without one keeps its
        value. Since every set of "buff_clear" clears the loop buffer, so does
        every preset that holds it. A non-empty substate without a double
        "value" throws what the state's typed read throws.
    */
    void setPreset (MillisecondTime time, PatcherStateInterface& state) override;

    /** The last value each display sampler delivered, in sampler order. */
    std::array<double, numDisplaySamplers> displaySamplerValues{};

    /** The MIDI control-change inputs, in the order in which they take a message. */
    std::array<ControlChangeInput, numControlChangeInputs> controlChangeInputs;

private:
    //==============================================================================
    void stampTime (MillisecondTime time) noexcept;
    void resetState();
    void initializeSubpatchers();
    void createViews();
    void requestMemory();
    void allocateMemory();
    void seedNoiseGenerators() noexcept;
    void scheduleStartup();

    /** The subpatcher owning a parameter index above the patch's own, with the
        index turned into its own; null when none owns it.
    */
    PatcherInterface* findParameterOwner (ParameterIndex& index) const noexcept;

    /** For a parameter index above the patch's own: the owning subpatcher's
        operation (with the index turned into its own, and args), or fallback
        when no subpatcher owns it.
    */
    template <typename Operation, typename Fallback, typename... Args>
    auto forwardToOwner (ParameterIndex index, Operation operation, Fallback fallback, Args... args) const;

    // Parameter set paths and value chains.
    void applyParameterValue (ParameterIndex index, double value) noexcept;
    void runValueChain (ParameterIndex index, double v) noexcept;
    void param_01_value_set (double value) noexcept;
    void param_05_value_set (double value) noexcept;
    void param_10_value_set (double value) noexcept;
    void param_11_value_set (double value) noexcept;
    void numberobj_04_value_set (double value) noexcept;
    void linetilde_02_segments_set (const patchlist1& targets) noexcept;
    void setRecordState (double lockValue) noexcept;
    void clearLoopBuffer() noexcept;
    void outputRecordStateBox() noexcept;

    // Block loop and signal core (genpatchPerform.cpp).
    void processPiece (const double* inLeft, const double* inRight, double* outLeft, double* outRight, Index frames, MillisecondTime pieceTime) noexcept;

    /**
        The signal core over n samples: conditions and records the input,
        runs the trigger and the eight micro-loop voices over the loop buffer
        and the sixteen-line network; writes the wet pair, the number of
        sounding voices and each voice's read position and window level.
        The noise generators each advance once per sample.
    */
    void gen_01_perform (const double* input,
                         const double* triggerRate,
                         const double* startBase,
                         const double* recordGain,
                         const double* overdubGain,
                         double baseDelay,
                         double damping,
                         double loopBlend,
                         double voiceLength,
                         double jitterDepth,
                         double octaveJumps,
                         double startSpread,
                         double windowShape,
                         double rateSpread,
                         double spread,
                         double recirculation,
                         double allpassGain,
                         double modRate,
                         double modDepth,
                         double* wetLeft,
                         double* wetRight,
                         double* activeVoices,
                         double* const* readPositions,
                         double* const* windowLevels,
                         Index n) noexcept;

    /** The loop buffer "src1" as the views see it now. */
    LoopBuffer currentLoopBuffer() const noexcept;

    /** The core's stages as a new instance has them (initialisation). */
    void resetSignalCore() noexcept;

    /** The core's stages for the current rate (signal setup; after the memories). */
    void prepareSignalCore() noexcept;

    /** Hands a delay's current memory (data-reference order) to the network. */
    void lendDelayMemoryToNetwork (std::size_t delay) noexcept;

    // Signal setup.
    void growSignalBuffers (Index numFrames);
    void setUpSignalCore();
    void setUpLoopBuffer();
    void refreshDelayMemory (std::size_t delay) noexcept;

    //==============================================================================
    std::array<DataRef, numDataRefs> dataRefs;

    std::array<double, numParameters> parameterValues{};
    std::array<double, numParameters> parameterLastValues{};

    ScaleObject dampingScale, blendScale, feedbackScale, depthScale, jitterScale;
    NumberBox mixNumberBox;  // "number_obj-139", 0 to 100
    double mixDivisor = 100; // right operand of the divider after it
    NumberBox mixTargetBox;  // "number_obj-136", the ramp target

    /** "message_obj-39": the record state the start-up bang sends. */
    patchlist recordStateBox;

    patchindexlist parameterStartupIndices, parameterStartupOrder;

    bool signalCoreSetUp = false;
    bool loopBufferSetUp = false;

    /** The subpatchers in parameter order. */
    std::array<PatcherInterface*, 2> subpatchers{{&fullMix, &preqLevel}};

    //==============================================================================
    // Messages, MIDI and presets.
    void initializeMessageObjects();
    void initializeControlChangeInputs() noexcept;
    NumberBox* findNumberBox (ObjectId objectId) noexcept;
    void receiveValue (ObjectId objectId, double payload) noexcept;
    void setParameterFromBox (NumberBox& box, ParameterIndex index, double payload) noexcept;
    PatcherStateInterface& subpatcherPresetState (PatcherStateInterface& subpatcherStates, const PatcherInterface& subpatcher);

    // Interface objects that inbound messages reach (the mix boxes are above).
    NumberBox fbcBox;           // "number_obj-17", 0 to 100
    NumberBox modulationBox;    // "number_obj-49", 0 to 100
    NumberBox fxMixBox;         // "number_obj-52", 0 to 100
    NumberBox modRateBox;       // "number_obj-62", 0 to 5
    NumberBox durationBox;      // "number_obj-110", 500 to 5000
    NumberBox clearDisplayBox;  // "number_obj-108"
    double buffClearToggle = 0; // "toggle_obj-111"
};

} // namespace PRT
