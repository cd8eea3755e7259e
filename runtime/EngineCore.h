#pragma once

#include "runtime/EngineInterface.h"
#include "runtime/EventList.h"
#include "runtime/EventSender.h"
#include "runtime/ParameterEventInterface.h"
#include "runtime/PatcherInterface.h"

#include <memory>
#include <vector>

namespace PRT
{

class EventHandler;
class PatcherState;

/**
    The runtime's time base and event scheduler. It owns the installed patch
    (never null: a NullPatcher until a real one is installed), keeps engine time
    in milliseconds, holds the time-ordered list of pending events and runs the
    block loop: before each block it delivers every event due by the block's end
    to the patch, in time order, then runs the patch over the block, then lets
    every active parameter interface publish what changed.

    Thread rules: process(), processEventsUntil(), scheduleEvent() and the clock
    operations run on the thread that runs the blocks (the audio thread), or on
    a thread that holds the engine's exclusion while no block runs. The core
    takes no lock. Event lists reserve room for 256 events, so delivering fewer
    than that allocates nothing.
*/
class EngineCore : public EngineInterface, public ParameterEventInterface, public ProbingInterface
{
public:
    EngineCore();
    ~EngineCore() override;

    EngineCore (const EngineCore&) = delete;
    EngineCore& operator= (const EngineCore&) = delete;

    //==============================================================================
    /** The installed patch; stays owned by the engine. */
    virtual PatcherInterface& getPatcher() const;

    /** Sets the clock spacing for the rate and prepares the patch. Not while a block runs. */
    virtual bool prepareToProcess (number sampleRate, Index maxBlockSize, bool force);

    // Parameter access is forwarded to the installed patch.
    Index getNumParameters() const override;
    const char* getParameterName (ParameterIndex index) const override;
    const char* getParameterId (ParameterIndex index) const override;
    void getParameterInfo (ParameterIndex index, ParameterInfo* info) const override;
    ParameterValue getParameterValue (ParameterIndex index) override;

    /** Does nothing: parameters are set through parameter interfaces. */
    void setParameterValue (ParameterIndex index, ParameterValue value, MillisecondTime time) override;

    ParameterValue convertToNormalizedParameterValue (ParameterIndex index, ParameterValue value) const override;
    ParameterValue convertFromNormalizedParameterValue (ParameterIndex index, ParameterValue normalizedValue) const override;
    ParameterValue constrainParameterValue (ParameterIndex index, ParameterValue value) const override;

    /** Installs a patch (null installs a NullPatcher) and brackets its
        initialisation with the start-up events. This is the simple form with no
        exchange handshake; the engine overrides it.
    */
    virtual bool setPatcher (UniquePtr<PatcherInterface> newPatcher);

    /** Room reserved for active interfaces when the engine is made. */
    virtual Index InitialActiveParameterInterfaces() const { return 4; }

    /** A synchronous interface (a trigger for type 3), active at once. */
    virtual ParameterEventInterfaceUniquePtr createParameterInterface (ParameterEventInterface::Type type, EventHandler* handler);

    /** Adds an event to the pending list, or to the running dispatch pass when it is due by the pass's end. */
    void scheduleEvent (EventVariant event) override;

    std::int64_t getProbingChannels (MessageTag outletId) const override;

    /** Runs one block on the audio thread. */
    virtual void process (ConstSampleArray inputs, Index numInputs, SampleArray outputs, Index numOutputs, Index frames,
                          const EventList<MidiEvent>* midiInput = nullptr, EventList<MidiEvent>* midiOutput = nullptr);

    /** Applies a preset at once on the calling thread, inside the preset bracket. */
    virtual void setPresetSync (std::unique_ptr<PatcherState> preset);

    /** Makes a new state and lets the patch fill it, on the calling thread. */
    virtual std::shared_ptr<PatcherState> getPresetSync();

    virtual void beginProcessDataRefs() {}
    virtual void endProcessDataRefs() {}

    void setScheduleCallback (ScheduleCallback callback) override;
    void drainEvents() override {}

    //==============================================================================
    // What a patch calls on its engine.
    void scheduleClockEvent (EventTarget* target, ClockId clockId, MillisecondTime time) override;
    void scheduleClockEventWithValue (EventTarget* target, ClockId clockId, MillisecondTime time, ParameterValue value) override;
    void flushClockEvents (EventTarget* target, ClockId clockId, bool execute) override;
    void flushClockEventsWithValue (EventTarget* target, ClockId clockId, ParameterValue value, bool execute) override;
    void sendMidiEvent (std::int32_t port, std::int32_t b1, std::int32_t b2, std::int32_t b3, MillisecondTime time) override;
    void sendMidiEventList (std::int32_t port, const list& data, MillisecondTime time) override;
    void sendOutlet (EngineLink* sender, Index index, ParameterValue value, SampleOffset sampleOffset) override;
    void sendDataRefUpdated (DataRefIndex index) override;
    void sendTempoEvent (number tempo) override;
    void sendTransportEvent (TransportState state) override;
    void sendBeatTimeEvent (number beatTime) override;
    void sendTimeSignatureEvent (std::int64_t numerator, std::int64_t denominator) override;
    void sendNumMessage (MessageTag tag, ObjectId objectId, number value, MillisecondTime time) override;
    void sendListMessage (MessageTag tag, ObjectId objectId, const list& values, MillisecondTime time) override;
    void sendBangMessage (MessageTag tag, ObjectId objectId, MillisecondTime time) override;
    void notifyParameterValueChanged (ParameterIndex index, ParameterValue value, bool ignoreValue) override;
    void scheduleParameterChange (ParameterIndex index, ParameterValue value, MillisecondTime delay) override;
    void scheduleParameterBang (ParameterIndex index, MillisecondTime delay) override;
    void updatePatcherEventTarget (const EventTarget*, PatcherEventTarget*) override {}
    void rescheduleEventTarget (const EventTarget*) override {}
    MillisecondTime getCurrentTime() override { return engineTime; }
    void presetTouched() override;

    //==============================================================================
    /** Delivers every pending event due by the given time (never earlier than engine time). */
    void processEventsUntil (MillisecondTime time);

    /** Appends an interface to the ones that take part in every block (no duplicate check). */
    void addToActiveInterfaces (ParameterEventInterfaceImpl* parameterInterface);

    /** Removes every occurrence of the interface from the ones that take part in blocks; the others keep their order. */
    void removeFromActiveInterfaces (ParameterEventInterfaceImpl* parameterInterface);

    /** Every active interface receives its own copy of the event. */
    void sendOutgoingEvent (const EventVariant& event);

    /** Inserts the event into the block's MIDI output (during a block) and sends it out. */
    void doSendMidiEvent (const MidiEvent& event);

    /** Handles a preset event met during delivery: set (0) or get (2). */
    virtual void handlePresetEvent (const PresetEvent& event);

    /** True while an event is being delivered. */
    bool isDeliveringEvent() const noexcept { return dispatchContext != nullptr; }

    /** Length of a MIDI message from its status byte. */
    static Index midiLengthFromStatus (std::int32_t status) noexcept;

    /** A list value as a MIDI byte: truncated toward zero, low 8 bits; 0 when not finite. */
    static std::uint8_t toMidiByte (double value) noexcept;

protected:
    /** Lets a derived engine reserve room for a different number of interfaces. */
    explicit EngineCore (Index initialActiveInterfaces);

    /** Puts the patch in place (destroying the old one when it differs) and links it to this engine. */
    void installPatcher (UniquePtr<PatcherInterface> newPatcher);

    /** Schedules the start-up events around the patch's initialisation. */
    void initializePatcherInStartupBracket (PatcherStateInterface& state);

    struct DispatchContext
    {
        EngineCore* core;
        MillisecondTime untilTime;
        std::size_t& position; // index of the event being delivered in dispatchEvents

        // Index in dispatchEvents where the next overdue event goes: right after
        // the current event and the overdue ones placed there before it. Every
        // insertion into and removal from dispatchEvents before it moves it along.
        std::size_t lateInsertionPoint;
    };

    UniquePtr<PatcherInterface> patcher;
    MillisecondTime engineTime = 0;
    EventList<EventVariant> pendingEvents{256};
    EventList<EventVariant> dispatchEvents{256};
    bool inPatcherProcess = false;
    std::vector<ParameterEventInterfaceImpl*> activeInterfaces;
    MillisecondTime minClockInterval = 1000.0 / 44100.0;
    DispatchContext* dispatchContext = nullptr;
    bool inStartupOrPreset = false;
    EventList<MidiEvent>* midiOutput = nullptr;
    ScheduleCallback scheduleCallback;
    bool presetWasTouched = false;

private:
    void deliverEvent (const PatcherEventSender& sender, std::size_t position);
    void applyPreset (MillisecondTime time, PatcherStateInterface* preset);
    void applyClockSpacing (ClockEvent& clock) const;
    template <typename Matches>
    void flushMatchingClockEvents (Matches&& matches, bool execute);
    MillisecondTime samplesToMilliseconds (double samples) const;

    EventList<EventVariant> flushScratch{256};
    int flushDepth = 0;
};

} // namespace PRT
