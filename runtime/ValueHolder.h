#pragma once

#include "runtime/DataRef.h"
#include "runtime/Errors.h"
#include "runtime/ExternalBase.h"
#include "runtime/List.h"
#include "runtime/MultiDataRef.h"
#include "runtime/SerializedBuffer.h"
#include "runtime/String.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <utility>
#include <variant>

namespace PRT
{

class PatcherEventTarget;
class PatcherState;

/**
    One value of a patcher state: empty or one of sixteen kinds, numbered as
    its Kind. The holder owns what it holds and releases it with itself: a
    signal buffer with std::free, an external through its virtual destructor,
    a substate or indexed set by dropping one shared count.

    Movable, not copyable. Not synchronised.
*/
class ValueHolder
{
public:
    enum Kind : std::size_t
    {
        none = 0,
        floatValue = 1,
        doubleValue = 2,
        intValue = 3,
        uint32Value = 4,
        boolValue = 5,
        external = 6,
        subState = 7,
        eventTarget = 8,
        indexedSubStates = 9,
        listValue = 10,
        dataRef = 11,
        multiDataRef = 12,
        signal = 13,
        string = 14,
        uint64Value = 15,
        buffer = 16
    };

    /** Releases a signal buffer that was allocated with std::malloc. */
    struct SignalDeleter
    {
        void operator() (double* signalBuffer) const noexcept { std::free (signalBuffer); }
    };

    using SignalPtr = std::unique_ptr<double, SignalDeleter>;

    /** Substates by index; indexes are keys, not positions. */
    using IndexedSubStates = std::unordered_map<std::uint64_t, std::shared_ptr<ValueHolder>>;

    using Value = std::variant<std::monostate,
                               float,
                               double,
                               std::int64_t,
                               std::uint32_t,
                               bool,
                               HolderPtr<ExternalBase>,
                               std::shared_ptr<PatcherState>,
                               PatcherEventTarget*,
                               std::shared_ptr<IndexedSubStates>,
                               list,
                               DataRef,
                               MultiDataRef,
                               SignalPtr,
                               String,
                               std::uint64_t,
                               SerializedBuffer>;

    ValueHolder() noexcept = default;

    /** Holds a value of kind K made from the arguments. */
    template <std::size_t K, typename... Args>
    explicit ValueHolder (std::in_place_index_t<K> kind, Args&&... args)
        : value (kind, std::forward<Args> (args)...)
    {
    }

    ValueHolder (ValueHolder&&) noexcept = default;
    ValueHolder& operator= (ValueHolder&&) noexcept = default;
    ValueHolder (const ValueHolder&) = delete;
    ValueHolder& operator= (const ValueHolder&) = delete;

    /** The kind held (none when empty). */
    std::size_t getKind() const noexcept { return value.index(); }

    /** The value of kind K; throws BadVariantAccess when the holder holds another kind. */
    template <std::size_t K>
    auto& get()
    {
        if (auto* v = std::get_if<K> (&value))
            return *v;

        throw BadVariantAccess();
    }

    template <std::size_t K>
    const auto& get() const
    {
        if (auto* v = std::get_if<K> (&value))
            return *v;

        throw BadVariantAccess();
    }

    /** Releases the current value and holds a value of kind K made from the arguments. */
    template <std::size_t K, typename... Args>
    auto& emplace (Args&&... args)
    {
        value.template emplace<K> (std::forward<Args> (args)...);
        return *std::get_if<K> (&value);
    }

    /** Releases the current value (a substate included) and holds a new empty substate. */
    PatcherState& allocateSubState();

    /** Releases the current value and holds a new empty indexed set. */
    IndexedSubStates& allocateIndexedSubStates();

private:
    Value value;
};

} // namespace PRT
