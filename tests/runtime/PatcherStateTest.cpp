/*
 * Checks a keyed store of typed values, including its ownership rules and its nested substates.
 * The first add under a key fixes both kind and value, and a getter of another kind throws without
 * converting. Signals, externals and data memory move into the state on add; signals and externals
 * move out again on the first read, and what remains is released with the state. Mutable substate
 * access creates or replaces entries, while const access reports a missing key or a wrong kind by
 * throwing. The external and the helpers below make those releases and errors visible.
 */
#include "runtime/PatcherState.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace
{

/** An external that counts its destructions. */
class CountingExternal : public PRT::ExternalBase
{
public:
    // Keeps a reference to the counter, so the counter must outlive the external. The tests
    // declare it before the state and the holders for that reason.
    explicit CountingExternal (int& destroyedCounter)
        : destroyed (destroyedCounter)
    {
    }

    ~CountingExternal() override { ++destroyed; }

    // From here on the overrides are neutral stubs: counts are zero, setters do nothing and
    // conversions return their input. The tests use the object for its lifetime alone.
    PRT::Index getNumParameters() const override { return 0; }
    const char* getParameterName (PRT::ParameterIndex) const override { return ""; }
    const char* getParameterId (PRT::ParameterIndex) const override { return ""; }
    void getParameterInfo (PRT::ParameterIndex, PRT::ParameterInfo*) const override {}
    PRT::ParameterValue getParameterValue (PRT::ParameterIndex) override { return 0; }
    void setParameterValue (PRT::ParameterIndex, PRT::ParameterValue, PRT::MillisecondTime) override {}
    PRT::ParameterValue convertToNormalizedParameterValue (PRT::ParameterIndex, PRT::ParameterValue v) const override { return v; }
    PRT::ParameterValue convertFromNormalizedParameterValue (PRT::ParameterIndex, PRT::ParameterValue v) const override { return v; }
    PRT::ParameterValue constrainParameterValue (PRT::ParameterIndex, PRT::ParameterValue v) const override { return v; }
    PRT::Index getNumMidiInputPorts() const override { return 0; }
    PRT::Index getNumMidiOutputPorts() const override { return 0; }
    PRT::Index getNumInputChannels() const override { return 0; }
    PRT::Index getNumOutputChannels() const override { return 0; }
    void prepareToProcess (PRT::number, PRT::Index, bool) override {}
    void process (PRT::ConstSampleArray, PRT::Index, PRT::SampleArray, PRT::Index, PRT::Index) override {}
    void processMidiEvent (PRT::MillisecondTime, std::int32_t, const std::uint8_t*, PRT::Index) override {}
    void processClockEvent (PRT::MillisecondTime, PRT::ClockId, bool, PRT::ParameterValue) override {}

private:
    int& destroyed;
};

// Gives a malloc block that the receiver owns. A signal taken back out of a state is released with
// std::free, so allocating with new[] here would not match.
double* makeSignal (std::size_t numSamples, double value)
{
    auto* signal = static_cast<double*> (std::malloc (numSamples * sizeof (double)));
    for (std::size_t i = 0; i < numSamples; ++i)
        signal[i] = value;
    return signal;
}

/** Runs fn and checks that it throws exactly the bad-access error with its text. */
template <typename Fn>
void expectBadAccess (Fn&& fn)
{
    try
    {
        fn();
        // Reached when fn returns normally. An exception of an unrelated type is not caught here
        // and fails the test through the framework.
        ADD_FAILURE() << "no exception";
    }
    catch (const std::bad_variant_access& e)
    {
        EXPECT_STREQ (e.what(), "bad_variant_access");
    }
}

// Counterpart for a lookup that finds no entry. It catches by the standard base class and compares
// the text, so a change to either one shows up.
template <typename Fn>
void expectKeyNotFound (Fn&& fn)
{
    try
    {
        fn();
        ADD_FAILURE() << "no exception";
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_STREQ (e.what(), "unordered_map::at: key not found");
    }
}

} // namespace

TEST (PatcherStateTest, EveryKindRoundTripsThroughItsGetter)
{
    int destroyed = 0;
    PRT::PatcherState state;
    // A made-up address that is compared and not dereferenced, so no real event target is needed.
    PRT::PatcherEventTarget* target = reinterpret_cast<PRT::PatcherEventTarget*> (&destroyed);

    state.add ("f", 1.5f);
    state.add ("d", 2.25);
    // The integers are too large for a narrower or signed neighbour: -5000000000 needs more than
    // 32 bits, 4000000000 exceeds the signed 32-bit maximum of 2147483647, and
    // 18000000000000000000 exceeds the signed 64-bit maximum. A detour through the wrong type
    // would change them.
    state.add ("i", std::int64_t{-5000000000});
    state.add ("u32", std::uint32_t{4000000000u});
    state.add ("u64", std::uint64_t{18000000000000000000u});
    state.add ("b", true);
    state.add ("t", target);
    state.add ("l", PRT::list{1.0, 2.0, 3.0});
    state.add ("s", "buffer~");

    EXPECT_EQ (state.getFloat ("f"), 1.5f);
    EXPECT_EQ (state.getDouble ("d"), 2.25);
    EXPECT_EQ (state.getInt ("i"), -5000000000);
    EXPECT_EQ (state.getUInt32 ("u32"), 4000000000u);
    EXPECT_EQ (state.getUInt64 ("u64"), 18000000000000000000u);
    EXPECT_TRUE (state.getBool ("b"));
    EXPECT_EQ (state.getEventTarget ("t"), target);
    EXPECT_STREQ (state.getString ("s"), "buffer~");
    EXPECT_EQ (state.getString ("s"), state.getString ("s")); // the stored text, not a copy

    auto l = state.getList ("l");
    ASSERT_EQ (l.size(), 3u);
    EXPECT_EQ (l[2], 3.0);
    l.push (4.0); // a copy: the stored list keeps three elements
    EXPECT_EQ (state.getList ("l").size(), 3u);
}

TEST (PatcherStateTest, NoGetterConvertsBetweenKinds)
{
    PRT::PatcherState state;
    state.add ("f", 1.0f);
    state.add ("d", 1.0);
    state.add ("u32", std::uint32_t{1});
    state.add ("i", std::int64_t{1});
    state.add ("b", true);
    state.add ("s", "1");

    // The stored numbers are all 1, which the numeric kinds can represent exactly, so a getter
    // that converted would succeed quietly. Each entry pairs a label with one mismatched read that
    // has to throw.
    const std::vector<std::pair<std::string, std::function<void()>>> wrongReads = {
        {"double from float", [&]
         { state.getDouble ("f"); }},
        {"float from double", [&]
         { state.getFloat ("d"); }},
        {"uint64 from uint32", [&]
         { state.getUInt64 ("u32"); }},
        {"uint32 from int", [&]
         { state.getUInt32 ("i"); }},
        {"int from bool", [&]
         { state.getInt ("b"); }},
        {"list from string", [&]
         { state.getList ("s"); }},
        {"data ref from double", [&]
         { state.getDataRef ("d"); }},
        {"buffer from float", [&]
         { state.getBuffer ("f"); }},
    };

    for (const auto& [what, read] : wrongReads)
    {
        // Adds the label to a failure message, since the reads share the same check below.
        SCOPED_TRACE (what);
        expectBadAccess (read);
    }

    // The stored values are unchanged by the failed reads.
    EXPECT_EQ (state.getFloat ("f"), 1.0f);
    EXPECT_EQ (state.getDouble ("d"), 1.0);
}

TEST (PatcherStateTest, FirstAddUnderAKeyWins)
{
    PRT::PatcherState state;
    state.add ("k", 1.0);
    state.add ("k", 2.0);
    // Later adds lose whatever their kind: the float and the text neither overwrite the value 1.0
    // nor change the entry from double.
    state.add ("k", 3.0f);
    state.add ("k", "text");

    EXPECT_EQ (state.getDouble ("k"), 1.0);
    expectBadAccess ([&]
                     { state.getFloat ("k"); });
}

TEST (PatcherStateTest, ValuesTakenOverByALosingAddAreReleased)
{
    int destroyed = 0;
    PRT::PatcherState state;

    PRT::HolderPtr<PRT::ExternalBase> first (new CountingExternal (destroyed));
    PRT::HolderPtr<PRT::ExternalBase> second (new CountingExternal (destroyed));
    auto* firstRaw = first.get();
    state.add ("ext", first);
    // The key is taken, yet the holder is emptied all the same. The second external is destroyed
    // at once, which brings the count to 1 while the first lives on in the state.
    state.add ("ext", second);
    EXPECT_EQ (first, nullptr);
    EXPECT_EQ (second, nullptr);
    EXPECT_EQ (destroyed, 1);

    // Signals and owned data memory of a losing add are freed; a leak checker
    // (sanitizer or valgrind) run of this test reports it otherwise.
    state.add ("sig", makeSignal (8, 1.0));
    state.add ("sig", makeSignal (8, 2.0));

    PRT::DataRef winner;
    winner.resizeInBytes (32);
    auto* winnerBlock = winner.getData();
    PRT::DataRef loser;
    loser.resizeInBytes (64);
    state.add ("ref", winner);
    state.add ("ref", loser);
    EXPECT_EQ (loser.getData(), nullptr);
    // The winner's original block address shows that the memory was moved into the state and not
    // copied.
    EXPECT_EQ (state.getDataRef ("ref").getData(), winnerBlock);

    auto taken = state.getExternalPtr ("ext");
    EXPECT_EQ (taken.get(), firstRaw);
    // Reading the external moved it out of the state, so this reset destroys the first one and the
    // count goes from 1 to 2.
    taken.reset();
    EXPECT_EQ (destroyed, 2);

    auto* signal = state.getSignal ("sig");
    ASSERT_NE (signal, nullptr);
    // Index 7 is the last of the eight samples; 1.0 shows that the first signal was kept, not the
    // second one filled with 2.0.
    EXPECT_EQ (signal[7], 1.0);
    std::free (signal);
}

TEST (PatcherStateTest, SignalsAndExternalsAreHandedOutOnce)
{
    int destroyed = 0;
    PRT::PatcherState state;
    state.add ("sig", makeSignal (4, 0.5));
    PRT::HolderPtr<PRT::ExternalBase> external (new CountingExternal (destroyed));
    state.add ("ext", external);

    // The read hands the block to the caller, who must free it. The entry keeps its kind, so a
    // second read gives null and does not throw.
    auto* signal = state.getSignal ("sig");
    EXPECT_NE (signal, nullptr);
    EXPECT_EQ (state.getSignal ("sig"), nullptr); // still a signal, now empty
    std::free (signal);

    auto taken = state.getExternalPtr ("ext");
    EXPECT_NE (taken, nullptr);
    EXPECT_EQ (state.getExternalPtr ("ext"), nullptr);
    // The external is still held by the local holder, and the second read must not have destroyed
    // it.
    EXPECT_EQ (destroyed, 0);
}

TEST (PatcherStateTest, StateReleasesEveryValueItOwnsWhenDestroyed)
{
    int destroyed = 0;
    // Lives outside the inner scope so that its bytes can be checked after the state is gone.
    std::vector<std::uint8_t> lent (16, 0xab);

    {
        PRT::PatcherState state;
        PRT::HolderPtr<PRT::ExternalBase> external (new CountingExternal (destroyed));
        state.add ("ext", external);
        state.add ("sig", makeSignal (16, 0.0));

        PRT::DataRef owned;
        owned.resizeInBytes (128);
        state.add ("owned", owned);

        PRT::DataRef borrowed;
        // This memory belongs to the vector. If the state freed it, the vector would later release
        // the same block a second time.
        borrowed.setExternalMemory (lent.data(), lent.size());
        state.add ("borrowed", borrowed);

        PRT::MultiDataRef set;
        // One element stays without memory and the other owns 64 bytes, so releasing the set has
        // to cope with both.
        set.resize (2);
        set[1].resizeInBytes (64);
        state.add ("set", set);
        EXPECT_TRUE (set.empty());

        const std::uint8_t bytes[] = {1, 2, 3};
        PRT::SerializedBuffer buffer (bytes, sizeof (bytes), {PRT::DataType::untyped, 0, 0.0});
        state.add ("buf", buffer);
        EXPECT_EQ (buffer.getSizeInBytes(), 0u);
        // Buffers and multi data refs are read in place, so these reads leave ownership with the
        // state, unlike reads of signals and externals.
        EXPECT_EQ (state.getBuffer ("buf").getSizeInBytes(), 3u);
        EXPECT_EQ (state.getMultiDataRef ("set").size(), 2u);

        // Puts signals one level down, in a plain and in an indexed substate, so destruction has
        // to recurse. A leak here shows in a leak checker, not in an expectation.
        state.getSubState ("sub").add ("deep", makeSignal (4, 0.0));
        state.getSubStateAt ("many", 3).add ("deep", makeSignal (4, 0.0));
    }

    EXPECT_EQ (destroyed, 1);
    EXPECT_EQ (lent, std::vector<std::uint8_t> (16, 0xab));
}

TEST (PatcherStateTest, FailedGetterLeavesTheKeyBehindEmptyForGood)
{
    PRT::PatcherState state;
    EXPECT_TRUE (state.isEmpty());

    // Reading a missing key first inserts an empty value and then throws because that value is not
    // a float. The state is therefore no longer empty, although nothing was added.
    expectBadAccess ([&]
                     { state.getFloat ("k"); });
    EXPECT_FALSE (state.isEmpty());
    EXPECT_TRUE (state.containsValue ("k"));

    // The first entry wins even when it is empty, so this add is dropped and the next read throws
    // again.
    state.add ("k", 1.0f); // the key is taken, by an empty value
    expectBadAccess ([&]
                     { state.getFloat ("k"); });
}

TEST (PatcherStateTest, GetSubStateMakesOneSubstateAndReplacesOtherKinds)
{
    PRT::PatcherState state;

    auto& made = state.getSubState ("s");
    EXPECT_TRUE (made.isEmpty());
    EXPECT_FALSE (state.isEmpty());
    // The same address on a second request shows that the substate is made once and then found
    // again.
    EXPECT_EQ (&state.getSubState ("s"), &made);

    made.add ("value", 0.5);
    EXPECT_EQ (state.getSubState ("s").getDouble ("value"), 0.5);

    state.add ("d", 1.0);
    // Asking for a substate under a key that holds a double discards the double. Callers must not
    // use this form to probe for a kind.
    auto& replaced = state.getSubState ("d");
    EXPECT_TRUE (replaced.isEmpty());
    expectBadAccess ([&]
                     { state.getDouble ("d"); });
}

TEST (PatcherStateTest, ConstGetSubStateFindsButNeverMakes)
{
    PRT::PatcherState state;
    state.getSubState ("s").add ("value", 2.0);
    state.add ("d", 1.0);
    // The const reference selects the const overloads, which look up without inserting.
    const auto& constState = state;

    EXPECT_EQ (&constState.getSubState ("s"), &state.getSubState ("s"));
    expectKeyNotFound ([&]
                       { constState.getSubState ("missing"); });
    // Unlike a typed getter on a missing key, the failed const lookup leaves no entry behind.
    EXPECT_FALSE (state.containsValue ("missing"));
    expectBadAccess ([&]
                     { constState.getSubState ("d"); });

    // The exact types, for callers that catch them by their runtime names.
    EXPECT_THROW (constState.getSubState ("missing"), PRT::KeyNotFound);
    EXPECT_THROW (constState.getSubState ("d"), PRT::BadVariantAccess);
    // A missing key gives the variant error here, not the key error, because the typed getter
    // inserts an empty value before it checks the kind.
    EXPECT_THROW (state.getDouble ("missing"), PRT::BadVariantAccess);
}

TEST (PatcherStateTest, IndexedSubstatesAreKeyedByIndexNotPosition)
{
    PRT::PatcherState state;
    auto& five = state.getSubStateAt ("t", 5);
    five.add ("x", 5.0);
    EXPECT_EQ (&state.getSubStateAt ("t", 5), &five);

    const auto& constState = state;
    EXPECT_EQ (&constState.getSubStateAt ("t", 5), &five);
    // With index 5 alone in the set, 3 and 0 are still missing: creating 5 did not fill the places
    // below it.
    expectKeyNotFound ([&]
                       { constState.getSubStateAt ("t", 3); });
    expectKeyNotFound ([&]
                       { constState.getSubStateAt ("t", 0); });
    expectKeyNotFound ([&]
                       { constState.getSubStateAt ("missing", 5); });

    // A set stored by position would need a slot for every index up to this one; keyed by index it
    // gains a single entry.
    auto& far = state.getSubStateAt ("t", 1000000000000ull);
    EXPECT_NE (&far, &five);
    expectKeyNotFound ([&]
                       { constState.getSubStateAt ("t", 6); });
    EXPECT_EQ (constState.getSubStateAt ("t", 5).containsValue ("x"), true);
}

TEST (PatcherStateTest, GetSubStateAtReplacesOtherKindsAndConstFormRejectsThem)
{
    PRT::PatcherState state;
    state.add ("d", 1.0);
    state.getSubState ("s");
    const auto& constState = state;

    expectBadAccess ([&]
                     { constState.getSubStateAt ("d", 0); });
    // A plain substate and an indexed set are different kinds, so the const indexed form rejects
    // "s" as it rejects the double.
    expectBadAccess ([&]
                     { constState.getSubStateAt ("s", 0); });

    // The mutable form replaces the double with an indexed set, and the substate made at index 0
    // keeps what is added to it.
    state.getSubStateAt ("d", 0).add ("x", 1.0);
    EXPECT_EQ (state.getSubStateAt ("d", 0).getDouble ("x"), 1.0);
    expectBadAccess ([&]
                     { state.getDouble ("d"); });

    // The plain substate under "s" becomes an indexed set, and back again.
    state.getSubStateAt ("s", 2);
    EXPECT_EQ (&constState.getSubStateAt ("s", 2), &state.getSubStateAt ("s", 2));
    // The plain request discards the set together with its index 2, so the substate it returns is
    // new and empty.
    EXPECT_TRUE (state.getSubState ("s").isEmpty());
    expectBadAccess ([&]
                     { constState.getSubStateAt ("s", 2); });
}

TEST (PatcherStateTest, SubstateReferenceOutlivesRehashingOfItsParent)
{
    PRT::PatcherState state;
    auto& first = state.getSubState ("first");
    first.add ("v", 1.0);

    // Enough entries to make the parent's hash table grow several times. References to substates
    // are held across adds, so growth must not move them.
    for (int i = 0; i < 500; ++i)
        state.add (("key" + std::to_string (i)).c_str(), static_cast<double> (i));

    EXPECT_EQ (first.getDouble ("v"), 1.0);
    EXPECT_EQ (&state.getSubState ("first"), &first);
    EXPECT_EQ (state.getDouble ("key499"), 499.0);
}

TEST (PatcherStateTest, KeysAreCopiedAndComparedAsText)
{
    PRT::PatcherState state;
    std::string key = "mix";
    state.add (key.c_str(), 0.25);
    // Overwrites the caller's buffer after the add. A state that kept the pointer would now lose
    // "mix" and find "fbc".
    key = "fbc";

    EXPECT_TRUE (state.containsValue ("mix"));
    EXPECT_FALSE (state.containsValue ("fbc"));
    // The temporary has its own address, so this read succeeds only if keys are compared by their
    // characters.
    EXPECT_EQ (state.getDouble (std::string ("mix").c_str()), 0.25);

    // Bytes above 127 are negative where char is signed; such keys must be stored and found like
    // plain ones.
    state.add ("\xff\x80", 7.0);
    EXPECT_EQ (state.getDouble ("\xff\x80"), 7.0);
}

TEST (PatcherStateTest, DummyPresetDiffersOnlyInReportingItselfAsDummy)
{
    PRT::PatcherState plain;
    PRT::DummyPreset dummy;
    EXPECT_FALSE (plain.isDummy());
    EXPECT_TRUE (dummy.isDummy());

    // Asked through the base type, the answer must still come from the derived class, since
    // callers may hold nothing more than a base reference.
    const PRT::PatcherState& asState = dummy;
    EXPECT_TRUE (asState.isDummy());

    dummy.add ("k", 1.0);
    EXPECT_EQ (dummy.getDouble ("k"), 1.0);
}
