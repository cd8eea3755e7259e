#pragma once

#include "runtime/EventTarget.h"
#include "runtime/ParameterInterface.h"

#include <memory>

namespace PRT
{

class DataRef;
class EngineInterface;
class PatcherStateInterface;

/** Links a patch object to the engine it talks to and to its enclosing patch. */
class EngineLink
{
public:
    /** The engine this object talks to; by default the engine field. */
    virtual EngineInterface* getEngine() const { return engine; }

    /** The engine this object talks to. */
    EngineInterface* engine = nullptr;

    /** The event face of the enclosing patch; null for the top-level patch. */
    PatcherEventTarget* parentEventTarget = nullptr;

protected:
    ~EngineLink() = default;
};

/** Optional probing of outlets; no object of this system probes. */
class ProbingInterface
{
public:
    virtual std::int64_t getProbingChannels (MessageTag /*outletId*/) const { return 0; }

protected:
    ~ProbingInterface() = default;
};

/** Description of a message a patch sends. */
struct MessageInfo
{
    enum Type : std::int32_t
    {
        outport = 1, // a message that the patch sends
        none = 2
    };

    const char* tag = "";
    std::int32_t type = none;
};

/** The one process-wide "no message" description: tag "", type 2. */
extern const MessageInfo NullMessageInfo;

/**
    What every patch implements and the engine holds. Owners release a patch
    with destroy(), never with a plain delete.
*/
class PatcherInterface : public ProcessInterface,
                         public PatcherEventTarget,
                         public EngineLink,
                         public ProbingInterface
{
public:
    using BaseInterface::initialize;

    /** Ends the object's life. */
    virtual void destroy() = 0;
    virtual void dump() {}

    /** Writes what should survive a patch exchange. */
    virtual void extractState (PatcherStateInterface& state) = 0;

    /** Initialises from a carried-over state; by default ignores it. */
    virtual void initialize (PatcherStateInterface& /*state*/) { initialize(); }

    virtual void getPreset (PatcherStateInterface& /*state*/) {}
    virtual void setPreset (MillisecondTime /*time*/, PatcherStateInterface& /*state*/) {}

    virtual Index getNumDataRefs() const = 0;
    virtual DataRef* getDataRef (DataRefIndex index) = 0;
    virtual Index getNumSignalInParameters() const = 0;
    virtual Index getNumSignalOutParameters() const = 0;

    /** The name of a tag hash, "" when it has none. */
    virtual const char* resolveTag (MessageTag tag) const = 0;

    virtual MessageIndex getNumMessages() const { return 0; }
    virtual const MessageInfo* getMessageInfo (MessageIndex) const { return &NullMessageInfo; }

    virtual Index getMaxBlockSize() const = 0;
    virtual number getSampleRate() const = 0;

    /** True when the patch processes only blocks of exactly getMaxBlockSize() frames. */
    virtual bool hasFixedVectorSize() const = 0;
    virtual MillisecondTime getPatcherTime() const = 0;

    /** Reports the parameter's current value to the engine. */
    virtual void sendParameter (ParameterIndex /*index*/, bool /*ignoreValue*/) {}
};

/** Base of concrete patches: destroy() deletes the object. */
class PatcherInterfaceImpl : public PatcherInterface
{
public:
    void destroy() override { delete this; }
};

/** Releases a patch through its destroy() operation. */
struct PatcherDestroyer
{
    void operator() (PatcherInterface* patcher) const
    {
        if (patcher != nullptr)
            patcher->destroy();
    }
};

/** Owning pointer to a patch; destroying it calls the patch's destroy(). */
template <typename T = PatcherInterface>
using UniquePtr = std::unique_ptr<T, PatcherDestroyer>;

} // namespace PRT
