/*
 * Implements the host's side of VST3 messages: a list of typed attributes, a message that can
 * carry such a list, and a proxy that hands messages on to a connection point. Setters go through
 * store(), which fixes a value's type; getters go through find(), which returns nothing when
 * another type is asked for. The proxy keeps a reference to each message before it forwards it.
 */
#include "tools/vst3/HostMessage.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace corva::vst3
{

using namespace Steinberg;

//==============================================================================
template <typename Type>
const Type* AttributeList::find (AttrID id) const
{
    if (id == nullptr)
        return nullptr;

    const auto found = values.find (id);
    // get_if gives null for a value of another type, so getFloat() on an id set by setInt() fails
    // instead of converting.
    return found == values.end() ? nullptr : std::get_if<Type> (&found->second);
}

template <typename Type>
tresult AttributeList::load (AttrID id, Type& value) const
{
    const auto* stored = find<Type> (id);

    if (stored == nullptr)
        return kResultFalse;

    value = *stored;
    return kResultOk;
}

tresult AttributeList::store (AttrID id, Value value)
{
    if (id == nullptr)
        return kInvalidArgument;

    // Replaces an earlier value of the same id, whatever its type.
    values[id] = std::move (value);
    return kResultOk;
}

tresult PLUGIN_API AttributeList::setInt (AttrID id, int64 value) { return store (id, value); }
tresult PLUGIN_API AttributeList::getInt (AttrID id, int64& value) { return load (id, value); }
tresult PLUGIN_API AttributeList::setFloat (AttrID id, double value) { return store (id, value); }
tresult PLUGIN_API AttributeList::getFloat (AttrID id, double& value) { return load (id, value); }

tresult PLUGIN_API AttributeList::setString (AttrID id, const Vst::TChar* string)
{
    if (string == nullptr)
        return kInvalidArgument;

    return store (id, std::u16string (reinterpret_cast<const char16_t*> (string)));
}

tresult PLUGIN_API AttributeList::getString (AttrID id, Vst::TChar* string, uint32 sizeInBytes)
{
    const auto* stored = find<std::u16string> (id);

    if (stored == nullptr || string == nullptr)
        return kResultFalse;

    // The text with its terminator, cut to the caller's size and not terminated
    // again, as the SDK's host classes copy it.
    const auto numBytes = std::min<std::size_t> ((stored->size() + 1) * sizeof (Vst::TChar), sizeInBytes);
    // A text of 4 characters takes (4 + 1) * 2 = 10 bytes; a caller with room for 6 gets 3
    // characters and no terminator.
    std::memcpy (string, stored->c_str(), numBytes);
    return kResultOk;
}

tresult PLUGIN_API AttributeList::setBinary (AttrID id, const void* data, uint32 sizeInBytes)
{
    // Null data with a size of 0 is allowed and stores an empty block.
    if (data == nullptr && sizeInBytes > 0)
        return kInvalidArgument;

    const auto* bytes = static_cast<const std::uint8_t*> (data);
    return store (id, std::vector<std::uint8_t> (bytes, bytes + sizeInBytes));
}

tresult PLUGIN_API AttributeList::getBinary (AttrID id, const void*& data, uint32& sizeInBytes)
{
    if (const auto* stored = find<std::vector<std::uint8_t>> (id))
    {
        // Points into the list's own storage, so it holds only until this id is set again or the
        // list is destroyed.
        data = stored->data();
        sizeInBytes = static_cast<uint32> (stored->size());
        return kResultOk;
    }

    return kResultFalse;
}

//==============================================================================
HostMessage::HostMessage (bool withAttributes)
{
    if (withAttributes)
        attributes = ComPtr<AttributeList>::adopt (new AttributeList());
}

FIDString PLUGIN_API HostMessage::getMessageID()
{
    // Null means that no id is set; otherwise the pointer is valid until the next setMessageID().
    return messageId ? messageId->c_str() : nullptr;
}

void PLUGIN_API HostMessage::setMessageID (FIDString id)
{
    if (id != nullptr)
        messageId = id;
    else
        messageId.reset();
}

//==============================================================================
ConnectionProxy::ConnectionProxy (Vst::IConnectionPoint* destinationToUse)
    : destination (ComPtr<Vst::IConnectionPoint>::share (destinationToUse))
{
}

tresult PLUGIN_API ConnectionProxy::notify (Vst::IMessage* message)
{
    if (message == nullptr)
        return kInvalidArgument;

    // Recorded before the call, so messages that the destination refuses are kept too, in the
    // order in which they came in.
    messagesPassed.push_back (ComPtr<Vst::IMessage>::share (message));
    return destination->notify (message);
}

} // namespace corva::vst3
