#pragma once

#include "tools/vst3/Vst3Sdk.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace corva::vst3
{

//==============================================================================
/** Holds one reference to a VST3 object and releases it when it goes. */
template <typename Interface>
class ComPtr
{
public:
    ComPtr() = default;

    /** Takes over a reference the caller already holds (as createInstance and
        queryInterface hand them out).
    */
    static ComPtr adopt (Interface* object) noexcept
    {
        ComPtr p;
        p.object = object;
        return p;
    }

    /** Adds a reference of its own. */
    static ComPtr share (Interface* object) noexcept
    {
        if (object != nullptr)
            object->addRef();

        return adopt (object);
    }

    /** Asks any object for another of its interfaces; null when it has none. */
    template <typename Other>
    static ComPtr query (Other* other) noexcept
    {
        void* result = nullptr;

        if (other == nullptr || other->queryInterface (Interface::iid.toTUID(), &result) != Steinberg::kResultOk)
            return {};

        return adopt (static_cast<Interface*> (result));
    }

    ComPtr (const ComPtr& other) noexcept
        : object (other.object)
    {
        if (object != nullptr)
            object->addRef();
    }

    ComPtr (ComPtr&& other) noexcept
        : object (std::exchange (other.object, nullptr))
    {
    }

    ComPtr& operator= (ComPtr other) noexcept
    {
        std::swap (object, other.object);
        return *this;
    }

    ~ComPtr() { reset(); }

    void reset() noexcept
    {
        if (auto* old = std::exchange (object, nullptr))
            old->release();
    }

    Interface* get() const noexcept { return object; }
    Interface* operator->() const noexcept { return object; }
    explicit operator bool() const noexcept { return object != nullptr; }

private:
    Interface* object = nullptr;
};

//==============================================================================
/** The reference counting and interface lookup of a host-side object implementing
    the given interfaces. It deletes itself with its last reference.
*/
template <typename... Interfaces>
class HostObject : public Interfaces...
{
public:
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queriedIid, void** obj) override
    {
        *obj = nullptr;

        if (Steinberg::FUnknownPrivate::iidEqual (queriedIid, Steinberg::FUnknown::iid.toTUID()))
            *obj = static_cast<Steinberg::FUnknown*> (static_cast<First*> (this));
        else
            ((*obj == nullptr && Steinberg::FUnknownPrivate::iidEqual (queriedIid, Interfaces::iid.toTUID())
                  ? (void) (*obj = static_cast<Interfaces*> (this))
                  : (void) 0),
             ...);

        if (*obj == nullptr)
            return Steinberg::kNoInterface;

        addRef();
        return Steinberg::kResultOk;
    }

    Steinberg::uint32 PLUGIN_API addRef() override { return ++refCount; }

    Steinberg::uint32 PLUGIN_API release() override
    {
        const auto left = --refCount;

        if (left == 0)
            delete this;

        return left;
    }

protected:
    virtual ~HostObject() = default;

private:
    using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
    std::atomic<Steinberg::uint32> refCount{1};
};

//==============================================================================
/** The host as the plug-in sees it: its name, and the messages and attribute lists
    that it makes for the plug-in (HostMessage, AttributeList).
*/
class HostApplication final : public HostObject<Steinberg::Vst::IHostApplication>
{
public:
    /** The name that this host gives when it is asked for it. */
    static constexpr const char* defaultName = "corva direct host";

    /** A host that gives the name (ASCII), as hosts that the plug-in treats
        differently by their name do. */
    explicit HostApplication (std::string nameToGive = defaultName);

    Steinberg::tresult PLUGIN_API getName (Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API createInstance (Steinberg::TUID cid, Steinberg::TUID iid, void** obj) override;

private:
    const std::string name;
};

//==============================================================================
/** Receives the controller's edits, as a host's automation and undo do. Every call
    is counted; optional callbacks run inside performEdit and restartComponent (set
    them before the controller can call, and leave them). A restart is counted, and
    its flags added to restartFlags, once its callback has returned. Any thread may
    call in.
*/
class ComponentHandler final : public HostObject<Steinberg::Vst::IComponentHandler>
{
public:
    using EditCallback = std::function<void (Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue)>;
    using RestartCallback = std::function<void (Steinberg::int32 flags)>;

    Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID) override;
    Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue) override;
    Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID) override;
    Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override;

    void setEditCallback (EditCallback callback) { onPerformEdit = std::move (callback); }
    void setRestartCallback (RestartCallback callback) { onRestart = std::move (callback); }

    std::atomic<int> numBeginEdits{0};
    std::atomic<int> numPerformEdits{0};
    std::atomic<int> numEndEdits{0};
    std::atomic<int> numRestarts{0};
    std::atomic<Steinberg::int32> restartFlags{0};

private:
    EditCallback onPerformEdit;
    RestartCallback onRestart;
};

//==============================================================================
/** A block of bytes as a host hands it to setState or getState. It can answer reads
    with fewer bytes than asked for (as IBStream::read allows) and can hide its size
    (no ISizeableStream), as some hosts' streams do.
*/
class MemoryStream final : public HostObject<Steinberg::IBStream, Steinberg::ISizeableStream>
{
public:
    struct Options
    {
        /** Most bytes one read returns; 0 for no limit. */
        Steinberg::int32 maxBytesPerRead = 0;

        /** Whether the stream tells its size (offers ISizeableStream). */
        bool isSizeable = true;
    };

    MemoryStream() = default;
    MemoryStream (std::vector<std::uint8_t> initialBytes, Options);

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override;

    Steinberg::tresult PLUGIN_API getStreamSize (Steinberg::int64& size) override;
    Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64 size) override;

    const std::vector<std::uint8_t>& getBytes() const noexcept { return bytes; }

private:
    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;
    Options options;
};

//==============================================================================
/** One parameter's changes within a block, as a host's automation delivers them. */
class ParameterValueQueue final : public HostObject<Steinberg::Vst::IParamValueQueue>
{
public:
    explicit ParameterValueQueue (Steinberg::Vst::ParamID id)
        : parameterId (id)
    {
    }

    void add (Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value) { points.emplace_back (sampleOffset, value); }

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return parameterId; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return static_cast<Steinberg::int32> (points.size()); }
    Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& sampleOffset, Steinberg::Vst::ParamValue& value) override;
    Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32, Steinberg::Vst::ParamValue, Steinberg::int32&) override;

private:
    Steinberg::Vst::ParamID parameterId;
    std::vector<std::pair<Steinberg::int32, Steinberg::Vst::ParamValue>> points;
};

/** The parameter changes of one block. Filling it allocates; hand it to one process
    call at a time.
*/
class ParameterChanges final : public HostObject<Steinberg::Vst::IParameterChanges>
{
public:
    ~ParameterChanges() override;

    void add (Steinberg::Vst::ParamID id, Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value);
    void clear();

    Steinberg::int32 PLUGIN_API getParameterCount() override { return static_cast<Steinberg::int32> (queues.size()); }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID& id, Steinberg::int32& index) override;

private:
    std::vector<ParameterValueQueue*> queues;
};

/** The parameter changes that the plug-in reports from one process call (the
    outputParameterChanges of ProcessData): it adds a queue per parameter and points to
    it, and the host reads them afterwards. Filling it allocates; hand it to one process
    call at a time.
*/
class OutputParameterChanges final : public HostObject<Steinberg::Vst::IParameterChanges>
{
public:
    struct Point
    {
        Steinberg::Vst::ParamID id;
        Steinberg::int32 sampleOffset;
        Steinberg::Vst::ParamValue value;
    };

    ~OutputParameterChanges() override;

    /** Every point the plug-in added, in the order it added them. */
    std::vector<Point> getPoints() const;

    void clear();

    Steinberg::int32 PLUGIN_API getParameterCount() override { return static_cast<Steinberg::int32> (queues.size()); }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID& id, Steinberg::int32& index) override;

private:
    class Queue;
    std::vector<Queue*> queues;
    std::vector<Point> points;
};

/** The text of a VST3 string as UTF-8 (ASCII is all the tests compare). */
std::string toUtf8 (const Steinberg::Vst::TChar* text);

} // namespace corva::vst3
