/*
 * Fronts one engine for a host, passing most calls straight on. Questions about the patch go to
 * the engine or its patcher, while parameter values and their conversions go through the object's
 * own parameter interface. Audio passes through two sets of converter buffers, one that the engine
 * reads and one that it writes. Calling prepareToProcess() after installing a patch sizes both
 * sets for that patch.
 */
#include "runtime/CoreObject.h"

namespace PRT
{

// The initialisers run in the order the members are declared, so engine must stay declared above
// parameterInterface, which is created from it.
CoreObject::CoreObject()
    : engine (std::make_unique<Engine>())
    , parameterInterface (engine->createParameterInterface (ParameterEventInterface::MultiProducerQueued, nullptr,
                                                            ParameterEventInterface::QueuedValues::latestValue))
{
}

// Once the delegated constructor returns, the object counts as constructed, so its destructor
// still runs if setPatcher throws.
CoreObject::CoreObject (UniquePtr<PatcherInterface> patcher)
    : CoreObject()
{
    setPatcher (std::move (patcher));
}

CoreObject::~CoreObject()
{
    // The interface goes before the engine that serves it.
    parameterInterface.reset();
    engine.reset();
}

Index CoreObject::getNumParameters() const { return engine->getNumParameters(); }
const char* CoreObject::getParameterName (ParameterIndex index) const { return engine->getParameterName (index); }
const char* CoreObject::getParameterId (ParameterIndex index) const { return engine->getParameterId (index); }
void CoreObject::getParameterInfo (ParameterIndex index, ParameterInfo* info) const { engine->getParameterInfo (index, info); }
ParameterValue CoreObject::getParameterValue (ParameterIndex index) { return parameterInterface->getParameterValue (index); }

void CoreObject::setParameterValue (ParameterIndex index, ParameterValue value, MillisecondTime time)
{
    parameterInterface->setParameterValue (index, value, time);
}

void CoreObject::setParameterValueNormalized (ParameterIndex index, ParameterValue normalizedValue, MillisecondTime time)
{
    parameterInterface->setParameterValueNormalized (index, normalizedValue, time);
}

ParameterValue CoreObject::convertToNormalizedParameterValue (ParameterIndex index, ParameterValue value) const
{
    return parameterInterface->convertToNormalizedParameterValue (index, value);
}

ParameterValue CoreObject::convertFromNormalizedParameterValue (ParameterIndex index, ParameterValue normalizedValue) const
{
    return parameterInterface->convertFromNormalizedParameterValue (index, normalizedValue);
}

ParameterValue CoreObject::constrainParameterValue (ParameterIndex index, ParameterValue value) const
{
    return parameterInterface->constrainParameterValue (index, value);
}

Index CoreObject::getNumMidiInputPorts() const { return engine->getPatcher().getNumMidiInputPorts(); }
Index CoreObject::getNumMidiOutputPorts() const { return engine->getPatcher().getNumMidiOutputPorts(); }
Index CoreObject::getNumInputChannels() const { return engine->getPatcher().getNumInputChannels(); }
Index CoreObject::getNumOutputChannels() const { return engine->getPatcher().getNumOutputChannels(); }

std::int64_t CoreObject::getProbingChannels (MessageTag outletId) const { return engine->getProbingChannels (outletId); }

PatcherInterface& CoreObject::getPatcher() const { return engine->getPatcher(); }

// The converter buffers are not resized here: after a patch with other channel counts they change
// at the next prepareToProcess() or in process().
bool CoreObject::setPatcher (UniquePtr<PatcherInterface> patcher) { return engine->setPatcher (std::move (patcher)); }

// The caller owns the interface returned. The constructor asks for latestValue; here that argument
// is left to the engine's default.
ParameterEventInterfaceUniquePtr CoreObject::createParameterInterface (ParameterEventInterface::Type type, EventHandler* handler)
{
    return engine->createParameterInterface (type, handler);
}

bool CoreObject::prepareToProcess (number sampleRate, Index maxBlockSize, bool force)
{
    // Blocks up to the prepared size then convert without allocating, even the first.
    const auto& patcher = engine->getPatcher();
    // Room is made for the patch's own counts. With 2 inputs prepared for 512 frames, a block of 2
    // by 64 reuses the buffers, but one passing 1 input makes setup() reallocate.
    inConverterData.reserve (patcher.getNumInputChannels(), maxBlockSize);
    outConverterData.reserve (patcher.getNumOutputChannels(), maxBlockSize);

    return engine->prepareToProcess (sampleRate, maxBlockSize, force);
}

void CoreObject::process (const float* const* inputs, Index numInputs, float* const* outputs, Index numOutputs, Index frames,
                          const EventList<MidiEvent>* midiInput, EventList<MidiEvent>* midiOutput)
{
    const AudioInBufferConverter in (inputs, numInputs, frames, inConverterData);
    // This has to be a named local: a temporary would be destroyed at the end of its own statement
    // and copy the buffers out before the engine had run.
    const AudioOutBufferConverter out (outputs, numOutputs, frames, outConverterData);

    engine->process (inConverterData.getConstChannels(), numInputs, outConverterData.getChannels(), numOutputs, frames, midiInput, midiOutput);
}

void CoreObject::setExternalData (const char* id, std::uint8_t* data, Index sizeInBytes, const DataType& type,
                                  ExternalDataReleaseCallback releaseCallback)
{
    engine->setExternalData (id, data, sizeInBytes, type, std::move (releaseCallback));
}

} // namespace PRT
