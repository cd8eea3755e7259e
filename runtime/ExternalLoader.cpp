/*
 * Forwards each patch-object call to a function pointer held by a shared module record, passing
 * the handle of one module object first. The constructor obtains that handle, the other methods
 * use it, and the destructor gives it back. The loader adds no checks, conversions or locking of
 * its own, so arguments and results pass through unchanged.
 */
#include "runtime/ExternalLoader.h"

#include <utility>

namespace PRT
{

ExternalLoader::ExternalLoader (std::shared_ptr<ExternalModule> moduleToUse)
    : module (std::move (moduleToUse))
{
    // The handle comes back through the pointer argument. The member initialiser has already set
    // it to null, so it stays null when the entry point writes nothing.
    module->createExternal (&instance);
}

ExternalLoader::~ExternalLoader()
{
    // The module member is destroyed after this body, so the entry point can still be called here.
    // A null handle means there is no object to give back.
    if (instance != nullptr)
        module->deleteExternal (instance);
}

Index ExternalLoader::getNumParameters() const
{
    return module->getNumParameters (instance);
}

const char* ExternalLoader::getParameterName (ParameterIndex index) const
{
    return module->getParameterName (instance, index);
}

const char* ExternalLoader::getParameterId (ParameterIndex index) const
{
    return module->getParameterId (instance, index);
}

void ExternalLoader::getParameterInfo (ParameterIndex index, ParameterInfo* info) const
{
    // The entry point fills the caller's structure directly; one that does nothing leaves it as
    // the caller passed it.
    module->getParameterInfo (instance, index, info);
}

ParameterValue ExternalLoader::getParameterValue (ParameterIndex index)
{
    return module->getParameterValue (instance, index);
}

void ExternalLoader::setParameterValue (ParameterIndex index, ParameterValue value, MillisecondTime time)
{
    module->setParameterValue (instance, index, value, time);
}

ParameterValue ExternalLoader::convertToNormalizedParameterValue (ParameterIndex index, ParameterValue value) const
{
    return module->convertToNormalizedParameterValue (instance, index, value);
}

ParameterValue ExternalLoader::convertFromNormalizedParameterValue (ParameterIndex index, ParameterValue normalizedValue) const
{
    return module->convertFromNormalizedParameterValue (instance, index, normalizedValue);
}

ParameterValue ExternalLoader::constrainParameterValue (ParameterIndex index, ParameterValue value) const
{
    return module->constrainParameterValue (instance, index, value);
}

void ExternalLoader::initialize()
{
    module->initialize (instance);
}

Index ExternalLoader::getNumMidiInputPorts() const
{
    return module->getNumMidiInputPorts (instance);
}

Index ExternalLoader::getNumMidiOutputPorts() const
{
    return module->getNumMidiOutputPorts (instance);
}

Index ExternalLoader::getNumInputChannels() const
{
    return module->getNumInputChannels (instance);
}

Index ExternalLoader::getNumOutputChannels() const
{
    return module->getNumOutputChannels (instance);
}

void ExternalLoader::prepareToProcess (number sampleRate, Index maxBlockSize, bool force)
{
    module->prepareToProcess (instance, sampleRate, maxBlockSize, force);
}

void ExternalLoader::process (ConstSampleArray inputs, Index numInputs, SampleArray outputs, Index numOutputs, Index frames)
{
    // The channel arrays go on without a copy, so the module reads and writes the caller's
    // buffers, and the counts have to match them.
    module->process (instance, inputs, numInputs, outputs, numOutputs, frames);
}

void ExternalLoader::processMidiEvent (MillisecondTime time, std::int32_t port, const std::uint8_t* data, Index length)
{
    module->processMidiEvent (instance, time, port, data, length);
}

void ExternalLoader::processClockEvent (MillisecondTime time, ClockId clockId, bool hasValue, ParameterValue value)
{
    module->processClockEvent (instance, time, clockId, hasValue, value);
}

} // namespace PRT

// C linkage keeps the symbol name unmangled. The raw pointer carries ownership, while the module
// is shared: two calls with the same name give two loaders on one module record.
extern "C" PRT::ExternalLoader* ExternalLoaderFactory (void*, const char* name, const char* directory)
{
    return new PRT::ExternalLoader (PRT::ExternalModule::acquire (name, directory));
}
