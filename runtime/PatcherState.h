#pragma once

#include "runtime/PatcherStateInterface.h"
#include "runtime/String.h"
#include "runtime/ValueHolder.h"

#include <unordered_map>

namespace PRT
{

/**
    The runtime's in-memory preset tree: a hash map from key to ValueHolder.

    - add() stores a value only under a key that is still free; otherwise the
      new value is dropped at once (released if it was taken over).
    - A getter inserts a missing key with an empty value and throws
      BadVariantAccess ("bad_variant_access") when the key holds no value of
      its kind, missing keys included; the key then stays, empty.
    - getSubState() and getSubStateAt() make what is missing, replacing a
      value of another kind. Their const forms make nothing: a missing key or
      index throws KeyNotFound ("unordered_map::at: key not found"), a value of
      another kind BadVariantAccess.

    Substates are shared: a reference answered by getSubState() stays valid
    while the parent keeps that substate. Not synchronised: one thread at a
    time. Every keyed operation allocates.
*/
class PatcherState : public PatcherStateInterface
{
public:
    PatcherState();
    ~PatcherState() override;

    PatcherState (const PatcherState&) = delete;
    PatcherState& operator= (const PatcherState&) = delete;

    PatcherStateInterface& getSubState (const char* key) override;
    PatcherStateInterface& getSubStateAt (const char* key, std::uint64_t index) override;
    const PatcherStateInterface& getSubState (const char* key) const override;
    const PatcherStateInterface& getSubStateAt (const char* key, std::uint64_t index) const override;

    bool isEmpty() const override;

    void add (const char* key, float value) override;
    void add (const char* key, double value) override;
    void add (const char* key, std::int64_t value) override;
    void add (const char* key, std::uint32_t value) override;
    void add (const char* key, std::uint64_t value) override;
    void add (const char* key, bool value) override;
    void add (const char* key, HolderPtr<ExternalBase>& value) override;
    void add (const char* key, PatcherEventTarget* value) override;
    void add (const char* key, const list& value) override;
    void add (const char* key, DataRef& value) override;
    void add (const char* key, MultiDataRef& value) override;
    void add (const char* key, double* value) override;
    void add (const char* key, const char* value) override;
    void add (const char* key, SerializedBuffer& value) override;

    float getFloat (const char* key) override;
    double getDouble (const char* key) override;
    std::int64_t getInt (const char* key) override;
    std::uint32_t getUInt32 (const char* key) override;
    std::uint64_t getUInt64 (const char* key) override;
    bool getBool (const char* key) override;
    HolderPtr<ExternalBase> getExternalPtr (const char* key) override;
    PatcherEventTarget* getEventTarget (const char* key) override;
    list getList (const char* key) override;
    DataRef& getDataRef (const char* key) override;
    MultiDataRef& getMultiDataRef (const char* key) override;
    double* getSignal (const char* key) override;
    const char* getString (const char* key) override;
    SerializedBuffer& getBuffer (const char* key) override;

    bool containsValue (const char* key) const override;

    /** False here; true for a DummyPreset. */
    virtual bool isDummy() const;

private:
    /** Stores the holder under key unless the key is taken; else the holder is released. */
    void insertIfAbsent (const char* key, ValueHolder&& holder);

    /** The holder under key, inserted empty when missing. */
    ValueHolder& holderFor (const char* key);

    /** The holder under key; throws KeyNotFound when missing. */
    const ValueHolder& existingHolder (const char* key) const;

    std::unordered_map<String, ValueHolder, StringHasher> entries;
};

/** A patcher state that reports itself as a dummy: the engine answers one while
    it exchanges patches, in place of a real preset.
*/
class DummyPreset : public PatcherState
{
public:
    bool isDummy() const override { return true; }
};

} // namespace PRT
