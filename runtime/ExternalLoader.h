#pragma once

#include "runtime/ExternalBase.h"
#include "runtime/ExternalModule.h"

#include <memory>

namespace PRT
{

/**
    Stands in a patch for an object of an external module: every operation is
    forwarded to the module's entry point of the same name, with the module
    object's instance first. When the module is not loaded (or lacks an entry
    point) the call goes to a stub that does nothing and answers zero.

    Made by ExternalLoaderFactory. Operations run on the thread that runs the
    patch holding the loader; each costs one indirect call. Destroying the
    loader releases its module object and its share of the module; the module
    itself stays until program end.
*/
class ExternalLoader : public ExternalBase
{
public:
    /** Shares the module and asks it for a new object. */
    explicit ExternalLoader (std::shared_ptr<ExternalModule> moduleToUse);

    /** Hands the module object back to the module's deleteExternal. */
    ~ExternalLoader() override;

    ExternalLoader (const ExternalLoader&) = delete;
    ExternalLoader& operator= (const ExternalLoader&) = delete;

    Index getNumParameters() const override;
    const char* getParameterName (ParameterIndex index) const override;
    const char* getParameterId (ParameterIndex index) const override;
    void getParameterInfo (ParameterIndex index, ParameterInfo* info) const override;
    ParameterValue getParameterValue (ParameterIndex index) override;
    void setParameterValue (ParameterIndex index, ParameterValue value, MillisecondTime time) override;
    ParameterValue convertToNormalizedParameterValue (ParameterIndex index, ParameterValue value) const override;
    ParameterValue convertFromNormalizedParameterValue (ParameterIndex index, ParameterValue normalizedValue) const override;
    ParameterValue constrainParameterValue (ParameterIndex index, ParameterValue value) const override;

    void initialize() override;
    Index getNumMidiInputPorts() const override;
    Index getNumMidiOutputPorts() const override;
    Index getNumInputChannels() const override;
    Index getNumOutputChannels() const override;

    void prepareToProcess (number sampleRate, Index maxBlockSize, bool force) override;
    void process (ConstSampleArray inputs, Index numInputs, SampleArray outputs, Index numOutputs, Index frames) override;

    void processMidiEvent (MillisecondTime time, std::int32_t port, const std::uint8_t* data, Index length) override;
    void processClockEvent (MillisecondTime time, ClockId clockId, bool hasValue, ParameterValue value) override;

    /** The module this loader forwards to. */
    const ExternalModule& getModule() const noexcept { return *module; }

    /** The module object's handle; null when the module gave none. */
    ExternalInstance getInstance() const noexcept { return instance; }

private:
    std::shared_ptr<ExternalModule> module;
    ExternalInstance instance = nullptr;
};

} // namespace PRT

/**
    Makes a loader for the module of the given name in the directory (see
    ExternalModule::acquire); the caller owns it. The first argument is not
    used. Not exported from the plug-in; found through the
    DynamicSymbolRegistry. Never on the audio thread.
*/
extern "C" PRT::ExternalLoader* ExternalLoaderFactory (void* ignored, const char* name, const char* directory);
