#pragma once

#include "tools/vst3/HostObjects.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corva::vst3
{

//==============================================================================
/** The attributes of a message: integers, floats, texts and binary blocks by name.

    getString copies a text as the SDK's own host classes do: as many bytes of the
    text and its terminator as the caller's size allows, so that a text as long as
    the caller's buffer, or longer, arrives without its terminator. Texts are kept as
    the units given, whatever their encoding. Fill it before handing it over; it is
    not made for calls from several threads at once.
*/
class AttributeList final : public HostObject<Steinberg::Vst::IAttributeList>
{
public:
    Steinberg::tresult PLUGIN_API setInt (AttrID id, Steinberg::int64 value) override;
    Steinberg::tresult PLUGIN_API getInt (AttrID id, Steinberg::int64& value) override;
    Steinberg::tresult PLUGIN_API setFloat (AttrID id, double value) override;
    Steinberg::tresult PLUGIN_API getFloat (AttrID id, double& value) override;
    Steinberg::tresult PLUGIN_API setString (AttrID id, const Steinberg::Vst::TChar* string) override;
    Steinberg::tresult PLUGIN_API getString (AttrID id, Steinberg::Vst::TChar* string, Steinberg::uint32 sizeInBytes) override;
    Steinberg::tresult PLUGIN_API setBinary (AttrID id, const void* data, Steinberg::uint32 sizeInBytes) override;
    Steinberg::tresult PLUGIN_API getBinary (AttrID id, const void*& data, Steinberg::uint32& sizeInBytes) override;

private:
    using Value = std::variant<Steinberg::int64, double, std::u16string, std::vector<std::uint8_t>>;

    template <typename Type>
    const Type* find (AttrID id) const;

    template <typename Type>
    Steinberg::tresult load (AttrID id, Type& value) const;

    Steinberg::tresult store (AttrID id, Value value);

    std::map<std::string, Value> values;
};

//==============================================================================
/** A message as a host makes one for the plug-in (IHostApplication::createInstance),
    or as a test sends one: an id and an attribute list, or no attribute list at all,
    which the interface allows. Not made for calls from several threads at once.
*/
class HostMessage final : public HostObject<Steinberg::Vst::IMessage>
{
public:
    /** A message without an id, with an empty attribute list or none. */
    explicit HostMessage (bool withAttributes = true);

    Steinberg::FIDString PLUGIN_API getMessageID() override;
    void PLUGIN_API setMessageID (Steinberg::FIDString id) override;

    /** The list, without a reference for the caller (as the interface has it); null for
        a message made without one.
    */
    Steinberg::Vst::IAttributeList* PLUGIN_API getAttributes() override { return attributes.get(); }

private:
    std::optional<std::string> messageId;
    ComPtr<AttributeList> attributes;
};

//==============================================================================
/** The connection point that a host puts between the plug-in's component and its
    controller when it connects them through itself: it passes each message on to its
    destination at once, on the calling thread, and keeps a reference to every message
    it passed, for a test to read. Not made for calls from several threads at once.
*/
class ConnectionProxy final : public HostObject<Steinberg::Vst::IConnectionPoint>
{
public:
    explicit ConnectionProxy (Steinberg::Vst::IConnectionPoint* destination);

    Steinberg::tresult PLUGIN_API connect (Steinberg::Vst::IConnectionPoint*) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API disconnect (Steinberg::Vst::IConnectionPoint*) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API notify (Steinberg::Vst::IMessage* message) override;

    const std::vector<ComPtr<Steinberg::Vst::IMessage>>& getMessagesPassed() const noexcept { return messagesPassed; }

private:
    ComPtr<Steinberg::Vst::IConnectionPoint> destination;
    std::vector<ComPtr<Steinberg::Vst::IMessage>> messagesPassed;
};

} // namespace corva::vst3
