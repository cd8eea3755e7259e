#pragma once

#include "runtime/DataRef.h"
#include "runtime/MultiDataRef.h"
#include "runtime/PatcherStateInterface.h"
#include "runtime/SerializedBuffer.h"

namespace PRT
{

/**
    A patcher state that stores nothing: every add() is ignored (its argument
    left untouched), every getter answers a default (0, false, null, "", an
    empty list, or one of the dummy's own empty members), and every substate is
    the dummy itself. The engine gives one to a patch that is initialised
    without a state to carry over.
*/
class PatcherStateDummy : public PatcherStateInterface
{
public:
    PatcherStateDummy() = default;
    ~PatcherStateDummy() override;

    PatcherStateDummy (const PatcherStateDummy&) = delete;
    PatcherStateDummy& operator= (const PatcherStateDummy&) = delete;

    PatcherStateInterface& getSubState (const char*) override { return *this; }
    PatcherStateInterface& getSubStateAt (const char*, std::uint64_t) override { return *this; }
    const PatcherStateInterface& getSubState (const char*) const override { return *this; }
    const PatcherStateInterface& getSubStateAt (const char*, std::uint64_t) const override { return *this; }

    bool isEmpty() const override { return true; }

    void add (const char*, float) override {}
    void add (const char*, double) override {}
    void add (const char*, std::int64_t) override {}
    void add (const char*, std::uint32_t) override {}
    void add (const char*, std::uint64_t) override {}
    void add (const char*, bool) override {}
    void add (const char*, HolderPtr<ExternalBase>&) override {}
    void add (const char*, PatcherEventTarget*) override {}
    void add (const char*, const list&) override {}
    void add (const char*, DataRef&) override {}
    void add (const char*, MultiDataRef&) override {}
    void add (const char*, double*) override {}
    void add (const char*, const char*) override {}
    void add (const char*, SerializedBuffer&) override {}

    float getFloat (const char*) override { return 0.0f; }
    double getDouble (const char*) override { return 0.0; }
    std::int64_t getInt (const char*) override { return 0; }
    std::uint32_t getUInt32 (const char*) override { return 0; }
    std::uint64_t getUInt64 (const char*) override { return 0; }
    bool getBool (const char*) override { return false; }
    HolderPtr<ExternalBase> getExternalPtr (const char*) override { return {}; }
    PatcherEventTarget* getEventTarget (const char*) override { return nullptr; }
    list getList (const char*) override { return emptyList; }
    DataRef& getDataRef (const char*) override { return emptyDataRef; }
    MultiDataRef& getMultiDataRef (const char*) override { return emptyMultiDataRef; }
    double* getSignal (const char*) override { return nullptr; }
    const char* getString (const char*) override { return ""; }
    SerializedBuffer& getBuffer (const char*) override { return emptyBuffer; }

    bool containsValue (const char*) const override { return false; }

private:
    list emptyList;
    DataRef emptyDataRef;
    MultiDataRef emptyMultiDataRef;
    SerializedBuffer emptyBuffer;
};

} // namespace PRT
