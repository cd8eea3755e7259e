/*
 * Keeps a tree of typed values, one hash map per node, with each value wrapped in a holder that
 * knows its kind. Writes wrap the value first and go through insertIfAbsent(), so an existing key
 * is left alone. Typed reads go through holderFor(), which creates a missing entry, and then ask
 * the holder for one exact kind. The const substate lookups use existingHolder() and change
 * nothing. Nested states are shared pointers inside holders, made on demand by the non-const
 * substate calls.
 */
#include "runtime/PatcherState.h"

#include <utility>

namespace PRT
{

namespace
{

// K names the kind outright, so the stored alternative does not depend on how the argument's type
// would convert; forwarding lets move-only values pass through.
template <std::size_t K, typename Value>
ValueHolder makeHolder (Value&& value)
{
    return ValueHolder (std::in_place_index<K>, std::forward<Value> (value));
}

} // namespace

PatcherState::PatcherState()
{
    // Rehashes once entries would outnumber buckets. Rehashing does not move the elements, so
    // references to holders outlive later inserts.
    entries.max_load_factor (1.0f);
}

PatcherState::~PatcherState() = default;

//==============================================================================
PatcherStateInterface& PatcherState::getSubState (const char* key)
{
    auto& holder = holderFor (key);

    // The kind is tested first because get() throws on a mismatch; a holder that is new, or of
    // another kind, falls through and is overwritten below.
    if (holder.getKind() == ValueHolder::subState)
        if (auto& existing = holder.get<ValueHolder::subState>())
            return *existing;

    return holder.allocateSubState();
}

// Two levels of lookup: key to indexed set, then index to a holder of its own. On an empty state,
// getSubStateAt ("v", 3) makes the entry, the set, a holder at 3 and a substate in it; indexes 0
// to 2 stay absent.
PatcherStateInterface& PatcherState::getSubStateAt (const char* key, std::uint64_t index)
{
    auto& holder = holderFor (key);

    auto* set = holder.getKind() == ValueHolder::indexedSubStates
                    ? holder.get<ValueHolder::indexedSubStates>().get()
                    : nullptr;

    if (set == nullptr)
        set = &holder.allocateIndexedSubStates();

    auto& entry = (*set)[index];

    // operator[] leaves a null pointer at a new index, so the holder has to be made before its
    // kind can be read.
    if (entry == nullptr)
        entry = std::make_shared<ValueHolder>();

    if (entry->getKind() == ValueHolder::subState)
        if (auto& existing = entry->get<ValueHolder::subState>())
            return *existing;

    return entry->allocateSubState();
}

const PatcherStateInterface& PatcherState::getSubState (const char* key) const
{
    const auto& subState = existingHolder (key).get<ValueHolder::subState>();

    // A null pointer of the right kind counts as holding no substate.
    if (subState == nullptr)
        throw BadVariantAccess();

    return *subState;
}

const PatcherStateInterface& PatcherState::getSubStateAt (const char* key, std::uint64_t index) const
{
    const auto& set = existingHolder (key).get<ValueHolder::indexedSubStates>();

    if (set == nullptr)
        throw BadVariantAccess();

    const auto found = set->find (index);

    if (found == set->end() || found->second == nullptr)
        throw KeyNotFound();

    // Constness stops at the shared pointer, so as_const is what selects the read-only get().
    const auto& subState = std::as_const (*found->second).get<ValueHolder::subState>();

    if (subState == nullptr)
        throw BadVariantAccess();

    return *subState;
}

bool PatcherState::isEmpty() const
{
    return entries.empty();
}

bool PatcherState::isDummy() const
{
    return false;
}

bool PatcherState::containsValue (const char* key) const
{
    return entries.find (String (key)) != entries.end();
}

//==============================================================================
void PatcherState::add (const char* key, float value) { insertIfAbsent (key, makeHolder<ValueHolder::floatValue> (value)); }
void PatcherState::add (const char* key, double value) { insertIfAbsent (key, makeHolder<ValueHolder::doubleValue> (value)); }
void PatcherState::add (const char* key, std::int64_t value) { insertIfAbsent (key, makeHolder<ValueHolder::intValue> (value)); }
void PatcherState::add (const char* key, std::uint32_t value) { insertIfAbsent (key, makeHolder<ValueHolder::uint32Value> (value)); }
void PatcherState::add (const char* key, std::uint64_t value) { insertIfAbsent (key, makeHolder<ValueHolder::uint64Value> (value)); }
void PatcherState::add (const char* key, bool value) { insertIfAbsent (key, makeHolder<ValueHolder::boolValue> (value)); }
void PatcherState::add (const char* key, HolderPtr<ExternalBase>& value) { insertIfAbsent (key, makeHolder<ValueHolder::external> (std::move (value))); }
void PatcherState::add (const char* key, PatcherEventTarget* value) { insertIfAbsent (key, makeHolder<ValueHolder::eventTarget> (value)); }
void PatcherState::add (const char* key, const list& value) { insertIfAbsent (key, makeHolder<ValueHolder::listValue> (value)); }
void PatcherState::add (const char* key, DataRef& value) { insertIfAbsent (key, makeHolder<ValueHolder::dataRef> (std::move (value))); }
void PatcherState::add (const char* key, MultiDataRef& value) { insertIfAbsent (key, makeHolder<ValueHolder::multiDataRef> (std::move (value))); }
// Ownership is taken before the lookup: if the key is taken, the buffer is freed during this call,
// so the caller must not use the pointer afterwards.
void PatcherState::add (const char* key, double* value) { insertIfAbsent (key, makeHolder<ValueHolder::signal> (ValueHolder::SignalPtr (value))); }
void PatcherState::add (const char* key, const char* value) { insertIfAbsent (key, makeHolder<ValueHolder::string> (String (value))); }
void PatcherState::add (const char* key, SerializedBuffer& value) { insertIfAbsent (key, makeHolder<ValueHolder::buffer> (std::move (value))); }

//==============================================================================
float PatcherState::getFloat (const char* key) { return holderFor (key).get<ValueHolder::floatValue>(); }
double PatcherState::getDouble (const char* key) { return holderFor (key).get<ValueHolder::doubleValue>(); }
std::int64_t PatcherState::getInt (const char* key) { return holderFor (key).get<ValueHolder::intValue>(); }
std::uint32_t PatcherState::getUInt32 (const char* key) { return holderFor (key).get<ValueHolder::uint32Value>(); }
std::uint64_t PatcherState::getUInt64 (const char* key) { return holderFor (key).get<ValueHolder::uint64Value>(); }
bool PatcherState::getBool (const char* key) { return holderFor (key).get<ValueHolder::boolValue>(); }
// Moves the pointer out but leaves the entry in place with its kind, so the key still counts as
// taken for add().
HolderPtr<ExternalBase> PatcherState::getExternalPtr (const char* key) { return std::move (holderFor (key).get<ValueHolder::external>()); }
PatcherEventTarget* PatcherState::getEventTarget (const char* key) { return holderFor (key).get<ValueHolder::eventTarget>(); }
list PatcherState::getList (const char* key) { return holderFor (key).get<ValueHolder::listValue>(); }
DataRef& PatcherState::getDataRef (const char* key) { return holderFor (key).get<ValueHolder::dataRef>(); }
MultiDataRef& PatcherState::getMultiDataRef (const char* key) { return holderFor (key).get<ValueHolder::multiDataRef>(); }
// release() leaves a null pointer of kind signal behind, which is why a repeated call answers null
// instead of throwing.
double* PatcherState::getSignal (const char* key) { return holderFor (key).get<ValueHolder::signal>().release(); }
const char* PatcherState::getString (const char* key) { return holderFor (key).get<ValueHolder::string>().c_str(); }
SerializedBuffer& PatcherState::getBuffer (const char* key) { return holderFor (key).get<ValueHolder::buffer>(); }

//==============================================================================
void PatcherState::insertIfAbsent (const char* key, ValueHolder&& holder)
{
    // The holder was built before the lookup, so a value taken over from the
    // caller is released right here (with the local holder) when the key is taken.
    ValueHolder newEntry (std::move (holder));
    String newKey (key);

    if (entries.find (newKey) == entries.end())
        entries.emplace (std::move (newKey), std::move (newEntry));
}

ValueHolder& PatcherState::holderFor (const char* key)
{
    // A missing key gets a holder of kind none, which makes the typed getters throw. After
    // getFloat ("x") fails this way, containsValue ("x") is true and add ("x", 1.0f) stores
    // nothing.
    return entries[String (key)];
}

const ValueHolder& PatcherState::existingHolder (const char* key) const
{
    const auto found = entries.find (String (key));

    if (found == entries.end())
        throw KeyNotFound();

    return found->second;
}

} // namespace PRT
