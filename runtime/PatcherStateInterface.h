#pragma once

#include "runtime/ExternalBase.h"
#include "runtime/List.h"

#include <cstdint>

namespace PRT
{

class DataRef;
class MultiDataRef;
class PatcherEventTarget;
class SerializedBuffer;

/**
    A string-keyed tree of typed values, used for presets and to carry a
    patch's state across a patch exchange.

    Keys are C strings, copied by the state. add() stores a value only when the
    key is still free (the first value under a key wins); a value that was
    taken over from the argument and not stored is released. The typed getters
    answer only a value of their own kind, never a converted one.

    Not synchronised: one thread at a time. Every operation that takes a key
    allocates; states are for preset and exchange work, never the audio path.
*/
class PatcherStateInterface
{
public:
    virtual ~PatcherStateInterface() = default;

    /** The substate under key, made empty when the key holds none. */
    virtual PatcherStateInterface& getSubState (const char* key) = 0;

    /** The substate at index of the indexed set under key, made when missing. */
    virtual PatcherStateInterface& getSubStateAt (const char* key, std::uint64_t index) = 0;

    /** Read-only lookups: nothing is made; missing keys or indexes throw. */
    virtual const PatcherStateInterface& getSubState (const char* key) const = 0;
    virtual const PatcherStateInterface& getSubStateAt (const char* key, std::uint64_t index) const = 0;

    /** True when the state has no entries at all. */
    virtual bool isEmpty() const = 0;

    virtual void add (const char* key, float value) = 0;
    virtual void add (const char* key, double value) = 0;
    virtual void add (const char* key, std::int64_t value) = 0;
    virtual void add (const char* key, std::uint32_t value) = 0;
    virtual void add (const char* key, std::uint64_t value) = 0;
    virtual void add (const char* key, bool value) = 0;

    /** Takes the external over; the argument is left empty. */
    virtual void add (const char* key, HolderPtr<ExternalBase>& value) = 0;

    /** Stores the pointer; the target is not owned. */
    virtual void add (const char* key, PatcherEventTarget* value) = 0;

    /** Stores a copy of the list. */
    virtual void add (const char* key, const list& value) = 0;

    /** Move the argument in; it is left as a new, empty one. */
    virtual void add (const char* key, DataRef& value) = 0;
    virtual void add (const char* key, MultiDataRef& value) = 0;

    /** Takes ownership of a signal buffer allocated with std::malloc (released with std::free). */
    virtual void add (const char* key, double* value) = 0;

    /** Stores a copy of the text (null counts as ""). */
    virtual void add (const char* key, const char* value) = 0;

    virtual void add (const char* key, SerializedBuffer& value) = 0;

    virtual float getFloat (const char* key) = 0;
    virtual double getDouble (const char* key) = 0;
    virtual std::int64_t getInt (const char* key) = 0;
    virtual std::uint32_t getUInt32 (const char* key) = 0;
    virtual std::uint64_t getUInt64 (const char* key) = 0;
    virtual bool getBool (const char* key) = 0;

    /** Takes the external out of the state: a second call answers an empty pointer. */
    virtual HolderPtr<ExternalBase> getExternalPtr (const char* key) = 0;

    virtual PatcherEventTarget* getEventTarget (const char* key) = 0;

    /** A copy of the stored list. */
    virtual list getList (const char* key) = 0;

    virtual DataRef& getDataRef (const char* key) = 0;
    virtual MultiDataRef& getMultiDataRef (const char* key) = 0;

    /** Takes the signal buffer out of the state; the caller frees it with std::free.
        A second call answers null.
    */
    virtual double* getSignal (const char* key) = 0;

    /** The stored text, valid while the value lives. */
    virtual const char* getString (const char* key) = 0;

    virtual SerializedBuffer& getBuffer (const char* key) = 0;

    /** True when an entry with that key exists, whatever it holds. */
    virtual bool containsValue (const char* key) const = 0;
};

} // namespace PRT
