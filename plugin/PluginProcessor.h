#pragma once

#include "runtime/CoreObject.h"
#include "runtime/EventHandler.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

class GestureUndoRecorder;

/**
    The plug-in's audio processor: mono or stereo in, stereo out, fourteen automatable
    parameters in the tree "Parameters", level metering, the voices' display values
    and the saved state.

    Threads: construction, destruction, preparation, the program calls and the editor
    run on the message thread; state saving and loading may come from any thread, also
    while the editor is open and audio runs; processBlock runs on the host's audio
    thread and neither allocates nor locks. Every value that the audio thread writes
    and the editor reads is an atomic.
*/
class PluginProcessor final : public juce::AudioProcessor,
                              public juce::AudioProcessorValueTreeState::Listener
{
public:
    using LevelSmoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    /**
        Receives what the effect sends out, on the audio thread at the end of each
        block that queued something: it drains its interface at once and keeps the
        voices' read positions and window levels ("index_1".."index_8",
        "win_1".."win_8"). Everything else is dropped. Never allocates.
    */
    class LoggingMessageHandler : public PRT::EventHandler
    {
    public:
        LoggingMessageHandler (PRT::CoreObject& coreObjectToUse, PluginProcessor& processorToUse) noexcept
            : coreObject (&coreObjectToUse)
            , processor (&processorToUse)
        {
        }

        void eventsAvailable() override;
        void handleMessageEvent (const PRT::MessageEvent& event) override;

    private:
        PRT::CoreObject* coreObject;
        PluginProcessor* processor;
    };

    static constexpr int numVoices = 8;

    /** The effect's sample rate until the host prepares it, which sizes the loop buffer. */
    static constexpr double initialSampleRate = 44100.0;
    static constexpr double loopBufferSeconds = 5.0;

    /** The largest block the effect is prepared for when the host announces none (a
        size of 0: it does not know its block size yet). Longer blocks still play, in
        pieces of this size. */
    static constexpr int defaultMaxBlockSizeSamples = 1024;

    /** The levels are measured on one block in this many. */
    static constexpr int levelMeasureIntervalBlocks = 30;
    static constexpr double levelRampSeconds = 0.1;

    /** The editor size saved when the editor never stored one. */
    static constexpr int defaultEditorWidth = 640;
    static constexpr int defaultEditorHeight = 280;

    /** State blocks larger than this are refused unread. */
    static constexpr int maximumStateBytes = 1 << 20;

    PluginProcessor();
    ~PluginProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    /** Appends the parameter tree in the framework's binary value-tree format, then the
        editor width and height as 32-bit little-endian integers. The first save also
        gives the tree an empty "editor" child, which that save does not yet hold; on a
        thread other than the message thread the child is added on the message thread
        shortly afterwards. Each parameter's value is the parameter's own at the time of
        the save, not the tree's copy of it, which follows on the message thread.

        Any thread but the audio thread, also from inside a parameter notification;
        takes the state lock (never held while anything outside is called) and
        allocates. */
    void getStateInformation (juce::MemoryBlock& destData) override;

    /** Restores what getStateInformation wrote. The bytes are checked before anything is
        parsed: a block that does not begin with a well-formed tree of type "Parameters"
        changes nothing, and parameter values that are not finite are left out (those
        parameters keep their values). Afterwards every parameter reports the exact
        normalised form of its restored value (0 or 1 for a switch) and the undo history
        is empty; called on a thread other than the message thread, the history is
        cleared on the message thread, where it is used, shortly afterwards.

        The values and what later saves write change together, so a save on another
        thread holds the state before the restore or the one restored, whole. The
        parameters that moved then notify their listeners and the host, with no lock of
        this processor held. Called on a thread other than the message thread, the tree
        (parameters.state) takes the restored content on the message thread shortly
        afterwards.

        Any thread but the audio thread; takes the state lock and allocates. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** An editor size in pixels. */
    struct EditorSize
    {
        int width = defaultEditorWidth;
        int height = defaultEditorHeight;
    };

    /** The editor size kept in the state's "editor" child, the default standing in for
        a missing property; the child is created (without undo) when it is missing.
        Message thread (or a thread holding the message manager's lock); takes the
        state lock and may allocate. */
    EditorSize getEditorSize();

    /** Stores an editor size in the state's "editor" child (created when missing), the
        width first, then the height, neither as an undo step. Same threads as
        getEditorSize. */
    void setEditorSize (int newWidth, int newHeight);

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Forwards a tree parameter's unnormalised value to the effect parameter with the
        same id. Any thread; never allocates or locks. */
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    //==============================================================================
    /** The smoothed input and output levels (linear RMS, 1 = full scale) as of the last
        processed block. Any thread; lock-free. */
    float getInputLevel() const noexcept;
    float getOutputLevel() const noexcept;

    /** The published current value of inputLevel or outputLevel (0 for any other
        smoother): what the level lamps show. Any thread; lock-free. */
    float getCurrentLevel (const LevelSmoother& level) const noexcept;

    /** Copies channel 0 of loopBuffer into channel 0 of destination, as many samples as
        both hold, reading each sample as one relaxed atomic load: the editor's way to
        read the loop while the effect records into it. Message thread; never allocates
        or locks. */
    void copyLoopBuffer (juce::AudioBuffer<float>& destination) const noexcept;

    /** Stores one display message of the effect: "index_1" to "index_8" set a voice's read
        position (truncated to a whole number of samples), "win_1" to "win_8" its window
        level; any other name is ignored. Audio thread; never allocates. */
    void storeDisplayValue (std::string_view messageName, double value) noexcept;

    /** A read position truncated toward zero to a whole number that fits an int; NaN
        gives 0 and infinities the nearest end of the int range. */
    static float truncateReadPosition (double position) noexcept;

    /** The patcher runtime that runs the effect: for tests and tools that need to
        see what the effect receives. Parameters are set through the tree, never here. */
    PRT::CoreObject& getCoreObject() noexcept { return coreObject; }

    //==============================================================================
    /** The loop buffer: one channel of loopBufferLength samples, allocated once in the
        constructor and never resized. The effect records into it on the audio thread
        and the editor's waveform reads it. */
    juce::AudioBuffer<float> loopBuffer;

    /** Number of samples in loopBuffer; fixed during construction. */
    int loopBufferLength = 0;

private:
    /** Receives the effect's display messages; bound to messageInterface. */
    std::unique_ptr<LoggingMessageHandler> messageHandler;

public:
    /** Each voice's read position in samples of the loop buffer (a whole number) and its
        window level (0 to 1). Written on the audio thread, read by the editor; relaxed
        loads are enough, the sixteen values need not be mutually consistent. */
    std::array<std::atomic<float>, numVoices> readIndex{};
    std::array<std::atomic<float>, numVoices> readWindow{};

private:
    /** The runtime interface through which messageHandler hears the effect. */
    PRT::ParameterEventInterfaceUniquePtr messageInterface;

public:
    /** Undo history of the parameter changes made in the editor: each change gesture
        is one step. Host automation, which comes without gestures, never enters it.
        Message thread. */
    juce::UndoManager undoManager{30000, 30};

    /** The parameter tree "Parameters"; its child "editor" holds the editor's size. The
        tree has no undo manager of its own: it copies every value into its state, the
        host's automation included, and each copy would be an undo step. The tree's
        children for the parameters are the framework's, which copies the values into
        them on the message thread. The whole tree is written on the message thread
        only: a save or restore on another thread leaves its change of the tree to the
        message thread, which makes it shortly afterwards. */
    juce::AudioProcessorValueTreeState parameters;

    /** Level smoothers: touched only by the audio thread (and by prepareToPlay while
        audio is stopped). Read their values with getCurrentLevel, getInputLevel or
        getOutputLevel. */
    LevelSmoother inputLevel;
    LevelSmoother outputLevel;

private:
    static float measureLevel (const juce::AudioBuffer<float>& buffer) noexcept;
    void publishLevels() noexcept;

    /** True for a child of the tree whose id names one of the parameters. */
    bool isParameterNode (const juce::ValueTree& node) const;

    /** The state to save: savedState with every parameter's present value. Holding
        stateLock; allocates. */
    juce::ValueTree copyStateForSaving() const;

    /** Sets every parameter to its value in a restored tree without telling anyone;
        answers the parameters that moved, which the caller must notify once it has
        released stateLock. Holding stateLock. */
    std::vector<juce::AudioProcessorParameter*> applyRestoredValues (const juce::ValueTree& restored);

    /** Makes target (the live tree or savedState) hold what a restored tree holds
        besides the parameters' values; allocates. */
    void adoptRestoredContent (juce::ValueTree& target, const juce::ValueTree& restored) const;

    /** True on the message thread and on a thread that holds the message manager's
        lock (the message thread then waits), or on any thread while there is no
        message manager: where the live tree may be written outside the tree's own lock
        and the undo history may be used. */
    static bool canActForMessageThread();

    /** Does on the message thread what a save or restore on another thread must leave
        to it; see the definition. */
    class MessageThreadStateWork;

    //==============================================================================
    // The binding to the effect's runtime; only these talk to it. Each effect parameter
    // is found by the id the runtime reports and fed the tree parameter's unnormalised
    // value, and every block runs the effect in place. The runtime's own members keep
    // the construction order the destructor relies on: the message handler after
    // loopBufferLength, its parameter interface after readWindow, the core object after
    // rmsUpdateCounter (so it goes before the tree).

    /** Builds the runtime with the effect installed; answers the loop buffer length in
        samples at the effect's current rate. Message thread, during construction. */
    int createRuntime();

    /** Maps every visible effect parameter id to its index, listens to the tree
        parameter of that id and hands the effect the tree's current value. */
    void bindRuntimeParameters();

    /** Hands one unnormalised value to the effect at time 0 (the start of the next
        block). Any thread; lock-free. */
    void setRuntimeParameter (std::uint64_t index, double value);

    /** Hands the effect the value each tree parameter holds now, where it differs from
        the one the effect is to use; see the definition. Audio thread, before the
        block; never allocates or locks. */
    void catchUpRuntimeParameters();

    /** Lends the loop buffer to the effect and prepares it. Message thread, audio stopped. */
    void prepareRuntime (double sampleRate, int maximumBlockSize);

    /** Runs the effect in place over channels 0 and 1. Audio thread. */
    void processRuntime (juce::AudioBuffer<float>& buffer);

    /** Drops everything of the runtime that refers back to this processor. Destructor,
        after the parameter listeners are gone. */
    void releaseRuntime() noexcept;

    //==============================================================================
    std::atomic<float> publishedInputLevel{0.0f};
    std::atomic<float> publishedOutputLevel{0.0f};

    /** This processor's block counter for the level measurement; audio thread only. */
    int rmsUpdateCounter = 0;

    /** The patcher runtime with the effect installed (and so initialised at 44.1 kHz). */
    PRT::CoreObject coreObject;

    /** Effect parameter index for each effect parameter id; filled during construction,
        read-only afterwards, so any thread may look it up. */
    std::unordered_map<juce::String, std::uint64_t> parameterIndexById;

    /** A tree parameter and the index of the effect parameter it feeds. */
    struct BoundParameter
    {
        juce::RangedAudioParameter* parameter;
        std::uint64_t index;
    };

    /** Every tree parameter that feeds the effect; filled during construction,
        read-only afterwards. */
    std::vector<BoundParameter> boundParameters;

    /** Turns the editor's change gestures into steps of undoManager. */
    std::unique_ptr<GestureUndoRecorder> gestureUndoRecorder;

    /** Makes saves and restores one at a time: a restore sets the parameters' values
        and savedState under it, and a save copies both under it, so a save holds a
        whole state. Nothing that is called while it is held calls out of the
        processor: no parameter notifies, no listener and no host is called, no other
        lock is taken. So a host may save from inside any parameter notification on any
        thread, and the audio thread, which holds a parameter's listener lock while it
        delivers automation, never waits for it. Never taken on the audio thread. */
    juce::CriticalSection stateLock;

    /** What a save writes besides the parameters' values: a copy of the live tree
        (parameters.state, which only the message thread writes), ahead of it while
        pendingRestore holds a restore that the live tree has yet to take. Both under
        stateLock. */
    juce::ValueTree savedState, pendingRestore;

    /** Destroyed before the tree and the undo manager it works on. */
    std::unique_ptr<MessageThreadStateWork> messageThreadStateWork;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};
