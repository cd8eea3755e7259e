/*
 * Implements the host's side of a VST3 session in memory: the objects a plug-in is handed or asks
 * for, with results the host reads back. State travels through one byte buffer with one position
 * shared by reads and writes. Incoming parameter changes are filled through ParameterChanges::add
 * and are read-only to the plug-in; outgoing ones arrive through queues that append to a single
 * list held by their owner. Both containers hold one reference per queue and hand out plain
 * pointers, so clearing a container can end the life of queues obtained from it.
 */
#include "tools/vst3/HostObjects.h"

#include "tools/vst3/HostMessage.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace corva::vst3
{

using namespace Steinberg;

//==============================================================================
HostApplication::HostApplication (std::string nameToGive)
    : name (std::move (nameToGive))
{
}

tresult PLUGIN_API HostApplication::getName (Vst::String128 nameToFill)
{
    std::size_t i = 0;

    // Stops at 127 characters to leave room for the terminator in the 128-unit array: a name of
    // 200 characters arrives as its first 127, with the zero at index 127.
    for (; i < name.size() && i + 1 < 128; ++i)
        nameToFill[i] = static_cast<Vst::TChar> (name[i]);

    nameToFill[i] = 0;
    return kResultOk;
}

tresult PLUGIN_API HostApplication::createInstance (TUID classId, TUID interfaceId, void** obj)
{
    // A plug-in asks for messages (and lists for them) to send to its other part
    // through the host's connection.
    const auto asks = [&] (const FUID& wanted)
    { return FUnknownPrivate::iidEqual (classId, wanted.toTUID()) && FUnknownPrivate::iidEqual (interfaceId, wanted.toTUID()); };

    // Class and interface must both name the same type. A new object starts with a reference count
    // of one, and that reference passes to the caller, so no addRef is needed here. The cast comes
    // before the conversion to void*, so that the caller gets exactly the interface pointer it
    // asked for.
    if (asks (Vst::IMessage::iid))
        *obj = static_cast<Vst::IMessage*> (new HostMessage());
    else if (asks (Vst::IAttributeList::iid))
        *obj = static_cast<Vst::IAttributeList*> (new AttributeList());
    else
        *obj = nullptr;

    return *obj != nullptr ? kResultOk : kNotImplemented;
}

//==============================================================================
tresult PLUGIN_API ComponentHandler::beginEdit (Vst::ParamID)
{
    ++numBeginEdits;
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::performEdit (Vst::ParamID id, Vst::ParamValue value)
{
    ++numPerformEdits;

    if (onPerformEdit)
        onPerformEdit (id, value);

    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::endEdit (Vst::ParamID)
{
    ++numEndEdits;
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::restartComponent (int32 flags)
{
    if (onRestart)
        onRestart (flags);

    // Flags accumulate as bits, so restarts with 1 and then 4 leave 5. They are stored before the
    // count rises: a thread that sees the new count also finds the flags.
    restartFlags |= flags;
    ++numRestarts;
    return kResultOk;
}

//==============================================================================
MemoryStream::MemoryStream (std::vector<std::uint8_t> initialBytes, Options optionsToUse)
    : bytes (std::move (initialBytes))
    , options (optionsToUse)
{
}

tresult PLUGIN_API MemoryStream::queryInterface (const TUID iid, void** obj)
{
    // Has to be caught before the base class lookup, which would offer ISizeableStream because the
    // class implements it whatever the options say.
    if (!options.isSizeable && FUnknownPrivate::iidEqual (iid, ISizeableStream::iid.toTUID()))
    {
        *obj = nullptr;
        return kNoInterface;
    }

    return HostObject::queryInterface (iid, obj);
}

tresult PLUGIN_API MemoryStream::read (void* buffer, int32 numBytes, int32* numBytesRead)
{
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
        return kInvalidArgument;

    // The inner min keeps the unsigned subtraction from wrapping when a seek has put the position
    // past the end. With 10 bytes and the position at 8, a request for 4 gives 2; at position 12
    // it gives 0, which still counts as success, so callers must look at the number read.
    auto count = std::min (static_cast<std::size_t> (numBytes), bytes.size() - std::min (position, bytes.size()));

    if (options.maxBytesPerRead > 0)
        count = std::min (count, static_cast<std::size_t> (options.maxBytesPerRead));

    if (count > 0)
        std::memcpy (buffer, bytes.data() + position, count);

    position += count;

    if (numBytesRead != nullptr)
        *numBytesRead = static_cast<int32> (count);

    return kResultOk;
}

tresult PLUGIN_API MemoryStream::write (void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
        return kInvalidArgument;

    const auto count = static_cast<std::size_t> (numBytes);

    // Writing overwrites in place and grows the buffer only when needed. After a seek past the end
    // the gap is filled with zeros: 10 bytes, position 12 and a write of 3 make 15 bytes, with 10
    // and 11 zero.
    if (position + count > bytes.size())
        bytes.resize (position + count);

    if (count > 0)
        std::memcpy (bytes.data() + position, buffer, count);

    position += count;

    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;

    return kResultOk;
}

tresult PLUGIN_API MemoryStream::seek (int64 pos, int32 mode, int64* result)
{
    int64 base = 0;

    if (mode == kIBSeekCur)
        base = static_cast<int64> (position);
    else if (mode == kIBSeekEnd)
        base = static_cast<int64> (bytes.size());
    else if (mode != kIBSeekSet)
        return kInvalidArgument;

    const auto target = base + pos;

    // A target before the start leaves the position and the caller's result untouched. One beyond
    // the end is accepted, and the buffer does not grow until something is written there.
    if (target < 0)
        return kResultFalse;

    position = static_cast<std::size_t> (target);

    if (result != nullptr)
        *result = target;

    return kResultTrue;
}

tresult PLUGIN_API MemoryStream::tell (int64* pos)
{
    if (pos == nullptr)
        return kInvalidArgument;

    *pos = static_cast<int64> (position);
    return kResultTrue;
}

tresult PLUGIN_API MemoryStream::getStreamSize (int64& size)
{
    size = static_cast<int64> (bytes.size());
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::setStreamSize (int64 size)
{
    if (size < 0)
        return kInvalidArgument;

    // Growing adds zero bytes and shrinking drops the tail. The position stays where it was, so
    // after shrinking it may lie past the end, which read and write allow for.
    bytes.resize (static_cast<std::size_t> (size));
    return kResultOk;
}

//==============================================================================
tresult PLUGIN_API ParameterValueQueue::getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value)
{
    if (index < 0 || static_cast<std::size_t> (index) >= points.size())
        return kInvalidArgument;

    sampleOffset = points[static_cast<std::size_t> (index)].first;
    value = points[static_cast<std::size_t> (index)].second;
    return kResultOk;
}

tresult PLUGIN_API ParameterValueQueue::addPoint (int32, Vst::ParamValue, int32&)
{
    // Only the plug-in's outgoing changes are written to by the plug-in; these are
    // the host's incoming ones.
    return kResultFalse;
}

//==============================================================================
ParameterChanges::~ParameterChanges()
{
    clear();
}

void ParameterChanges::add (Vst::ParamID id, int32 sampleOffset, Vst::ParamValue value)
{
    // One queue per parameter, found by a linear search; queues keep the order in which their
    // parameters first appeared. Points are stored in the order of the calls and not sorted by
    // offset, so the caller adds them in the order the plug-in should see.
    auto found = std::find_if (queues.begin(), queues.end(), [id] (auto* q)
                               { return q->getParameterId() == id; });

    if (found == queues.end())
        found = queues.insert (queues.end(), new ParameterValueQueue (id));

    (*found)->add (sampleOffset, value);
}

void ParameterChanges::clear()
{
    // Gives up the reference each queue was created with. A queue that someone else still
    // references survives, but is no longer part of this list.
    for (auto* queue : queues)
        queue->release();

    queues.clear();
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData (int32 index)
{
    if (index < 0 || static_cast<std::size_t> (index) >= queues.size())
        return nullptr;

    return queues[static_cast<std::size_t> (index)];
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData (const Vst::ParamID&, int32& index)
{
    // Refuses new queues, as the incoming changes belong to the host; the index is set to -1 so
    // that it cannot pass for a valid one.
    index = -1;
    return nullptr;
}

//==============================================================================
/** One parameter's queue of outgoing changes: the plug-in adds points, which the
    owner records in the order they come.
*/
class OutputParameterChanges::Queue final : public HostObject<Vst::IParamValueQueue>
{
public:
    Queue (Vst::ParamID id, std::vector<Point>& allPoints)
        : parameterId (id)
        , recorded (allPoints)
    {
    }

    Vst::ParamID PLUGIN_API getParameterId() override { return parameterId; }
    int32 PLUGIN_API getPointCount() override { return numPoints; }

    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override
    {
        // Counts this parameter's points in the shared list until the wanted one turns up. If
        // points were added for parameters 7, 9 and 7, index 1 of the queue for 7 is the third
        // entry. A negative or too large index matches nothing and falls through to the error.
        int32 seen = 0;

        for (const auto& point : recorded)
        {
            if (point.id != parameterId)
                continue;

            if (seen++ == index)
            {
                sampleOffset = point.sampleOffset;
                value = point.value;
                return kResultOk;
            }
        }

        return kInvalidArgument;
    }

    tresult PLUGIN_API addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index) override
    {
        recorded.push_back ({parameterId, sampleOffset, value});
        // The index counts within this queue, not within the shared list, and so agrees with
        // getPoint.
        index = numPoints++;
        return kResultOk;
    }

private:
    Vst::ParamID parameterId;
    // The owner's list, not a copy: a queue must not be used once its owner is destroyed.
    std::vector<Point>& recorded;
    int32 numPoints = 0;
};

OutputParameterChanges::~OutputParameterChanges()
{
    clear();
}

std::vector<OutputParameterChanges::Point> OutputParameterChanges::getPoints() const
{
    return points;
}

void OutputParameterChanges::clear()
{
    for (auto* queue : queues)
        queue->release();

    // Queues and points go together, since a queue's own count must match its entries in the list.
    queues.clear();
    points.clear();
}

Vst::IParamValueQueue* PLUGIN_API OutputParameterChanges::getParameterData (int32 index)
{
    if (index < 0 || static_cast<std::size_t> (index) >= queues.size())
        return nullptr;

    return queues[static_cast<std::size_t> (index)];
}

Vst::IParamValueQueue* PLUGIN_API OutputParameterChanges::addParameterData (const Vst::ParamID& id, int32& index)
{
    auto found = std::find_if (queues.begin(), queues.end(), [id] (auto* q)
                               { return q->getParameterId() == id; });

    // Asking again for a known parameter returns its existing queue and index. A second queue for
    // the same id would start its count at zero while getPoint found the first one's entries too.
    if (found == queues.end())
        found = queues.insert (queues.end(), new Queue (id, points));

    index = static_cast<int32> (found - queues.begin());
    return *found;
}

//==============================================================================
std::string toUtf8 (const Vst::TChar* text)
{
    std::string result;

    // Works on single UTF-16 units: each one outside ASCII becomes a question mark, so a character
    // stored as a surrogate pair gives two. A null text gives an empty string.
    for (; text != nullptr && *text != 0; ++text)
        result.push_back (*text < 0x80 ? static_cast<char> (*text) : '?');

    return result;
}

} // namespace corva::vst3
