/*
 * Lends host memory to a patch's named data references and checks when it is bound, when the patch
 * is told and when the host gets it back. Requests made through setExternalData wait in a queue
 * until the next block, while operations from an installed handler act at once, at that handler's
 * begin step. Every lent pointer has to come back through the callback given with it, once,
 * whether it is replaced, released, dropped with its patch or still bound when the engine is
 * destroyed. The fixture logs those calls in `releases`, and the recording patch logs a "dataref"
 * delivery for each notice it gets.
 */
#include "runtime/DataRef.h"
#include "runtime/Engine.h"

#include "tests/support/EngineBlocks.h"
#include "tests/support/RecordingPatcher.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace PRT;
using testsupport::RecordingPatcher;

namespace
{

/** An engine whose test can also ask for lent memory back. */
class ReleasingEngine : public Engine
{
public:
    // Puts the request straight into the inherited queue, so it takes effect at the next block
    // like a lend does. It carries no memory and no callback of its own.
    void requestRelease (const char* name)
    {
        externalDataQueue.enqueue (ExternalDataEvent (name, nullptr, 0, DataType{}, ExternalDataEvent::release, {}));
    }
};

// One call of a release callback. Comparing the pointer as well as the name shows which of several
// lent blocks came back.
struct Release
{
    std::string name;
    std::uint8_t* data;

    bool operator== (const Release& other) const { return name == other.name && data == other.data; }
};

constexpr DataType floatBuffer{DataType::float32AudioBuffer, 1, 48000.0};

/** A host's external-data handler that notes what each step shows it and runs a test's operations at the begin step. */
class NotingHandler : public ExternalDataHandler
{
public:
    struct Step
    {
        std::string kind; // "begin" or "end"
        std::vector<std::string> names;
        // State of record 0 at the time of the step. False when there are no records.
        bool firstTouched;

        bool operator== (const Step& other) const { return kind == other.kind && names == other.names && firstTouched == other.firstTouched; }
    };

    void processBegin (Index numRecords, ExternalDataRef* const* records, ExternalDataOperations& operations) override
    {
        // Noted before the test's operations run, so the step is kept even when onBegin removes
        // this handler from the engine.
        note ("begin", numRecords, records);

        if (onBegin)
            onBegin (operations);
    }

    void processEnd (Index numRecords, ExternalDataRef* const* records) override { note ("end", numRecords, records); }

    std::vector<Step> steps;
    std::function<void (ExternalDataOperations&)> onBegin;

private:
    void note (const char* kind, Index numRecords, ExternalDataRef* const* records)
    {
        Step step{kind, {}, false};

        // Copies the names, so a test can compare them after the patch or the engine is gone.
        for (Index i = 0; i < numRecords; ++i)
            step.names.emplace_back (records[i]->getName().c_str());

        // The count is tested first, because records[0] does not exist for an empty list.
        step.firstTouched = numRecords > 0 && records[0]->getDataRef()->isTouched();
        steps.push_back (std::move (step));
    }
};

/** A patch with the open reference "src1", an internal one and a nameless one, in an engine at 1000 Hz. */
class EngineExternalDataTest : public ::testing::Test
{
protected:
    void SetUp() override { makeEngine(); }

    // emplace destroys a previous engine before it builds the next. Memory still lent to the old
    // one is reported into `releases` at that point, and `patch` is renewed along with the engine.
    void makeEngine()
    {
        engine.emplace();
        patch = testsupport::installPatch (*engine, makePatch (true));
    }

    static RecordingPatcher* makePatch (bool withSource)
    {
        auto* p = new RecordingPatcher();
        // Added first, so it has index 0. source() and the expected delivery id 0 rely on that;
        // without it, index 0 is the internal reference.
        if (withSource)
            p->addDataRef ("src1", DataType{DataType::float32AudioBuffer, 1, 44100.0}, 64);
        p->addDataRef ("private").setInternal (true);
        p->addDataRef (nullptr);
        return p;
    }

    // The callback writes into this fixture, so the fixture's log has to outlive the engine that
    // holds the callback.
    ExternalDataReleaseCallback logReleases()
    {
        return [this] (const char* name, std::uint8_t* data)
        { releases.push_back (Release{name, data}); };
    }

    // Returns false when the engine refuses the request. A refused request must not lead to a
    // callback later.
    bool lend (std::uint8_t* data, Index sizeInBytes, DataType type = floatBuffer, const char* name = "src1")
    {
        return engine->setExternalData (name, data, sizeInBytes, type, logReleases());
    }

    void runBlock() { testsupport::runBlock (*engine, 10); }

    // Follows `patch`, so a test that exchanges the patch has to update that pointer before it
    // calls this, and the patch needs "src1".
    DataRef& source() { return *patch->dataRefs[0]; }
    std::size_t numNotices() const { return patch->deliveries ("dataref").size(); }

    // Declared first, so that the engine (whose destruction still reports
    // releases into them) goes before them.
    std::vector<Release> releases;
    std::uint8_t memoryA[400]{}, memoryB[200]{};

    // Optional, so that a test can destroy the engine early and look at what its destruction
    // reports.
    std::optional<ReleasingEngine> engine;
    RecordingPatcher* patch = nullptr;
};

} // namespace

TEST_F (EngineExternalDataTest, LentMemoryIsBoundAtTheNextBlockAndThePatchHearsOfItBeforeProcessing)
{
    ASSERT_TRUE (lend (memoryA, sizeof (memoryA)));
    EXPECT_NE (source().getData(), memoryA) << "nothing changes before the next block";

    runBlock();

    EXPECT_EQ (source().getData(), memoryA);
    EXPECT_EQ (source().getSizeInBytes(), sizeof (memoryA));
    EXPECT_EQ (source().getAllocatedSizeInBytes(), sizeof (memoryA));
    // The reference borrows the memory and does not count as its allocator.
    EXPECT_FALSE (source().isAllocated());
    // The reference was created with 44100. The lent type replaces its sample rate, since only the
    // kind of data has to match.
    EXPECT_EQ (source().getType().sampleRate, 48000.0);
    EXPECT_EQ (patch->kinds(), (std::vector<std::string>{"dataref", "process"}));
    EXPECT_EQ (patch->deliveries ("dataref")[0].id, 0);
    EXPECT_TRUE (releases.empty());
}

TEST_F (EngineExternalDataTest, LendingTheSameMemoryAgainNotifiesAgainWithoutCallingBack)
{
    lend (memoryA, sizeof (memoryA));
    runBlock();
    // The same pointer with a smaller size: the reference shrinks from 400 to 100 bytes. Nothing
    // is handed back, because the host's memory is still in use.
    lend (memoryA, 100);
    runBlock();

    EXPECT_EQ (numNotices(), 2u);
    EXPECT_EQ (source().getSizeInBytes(), 100u);
    EXPECT_TRUE (releases.empty());

    // Two requests were made for one pointer, but destruction reports it once.
    engine.reset();
    EXPECT_EQ (releases, (std::vector<Release>{{"src1", memoryA}})) << "the callback of the latest request is the one told";
}

TEST_F (EngineExternalDataTest, EachCallbackIsCalledOnceWithTheMemoryLentWithIt)
{
    lend (memoryA, sizeof (memoryA));
    runBlock();
    lend (memoryB, sizeof (memoryB));
    runBlock();

    // Binding the second block of memory returns the first one, within the same block.
    EXPECT_EQ (releases, (std::vector<Release>{{"src1", memoryA}}));
    EXPECT_EQ (source().getData(), memoryB);

    engine.reset();
    EXPECT_EQ (releases, (std::vector<Release>{{"src1", memoryA}, {"src1", memoryB}}));
}

TEST_F (EngineExternalDataTest, ReleaseCallsBackOnceAndLeavesTheReferenceWithoutMemory)
{
    lend (memoryA, sizeof (memoryA));
    runBlock();

    engine->requestRelease ("src1");
    runBlock();
    EXPECT_EQ (releases, (std::vector<Release>{{"src1", memoryA}}));
    EXPECT_EQ (source().getData(), nullptr);
    EXPECT_EQ (source().getSizeInBytes(), 0u);

    // The second release finds no memory to return, so the log keeps its single entry, yet the
    // patch is told again: one notice for the lend and two for the releases.
    engine->requestRelease ("src1");
    runBlock();
    EXPECT_EQ (numNotices(), 3u) << "every request for a known name notifies the patch";

    engine.reset();
    EXPECT_EQ (releases.size(), 1u);
}

TEST_F (EngineExternalDataTest, MemoryThePatchPutInTheHostsPlaceNeverReachesTheCallback)
{
    lend (memoryA, sizeof (memoryA));
    runBlock();

    // The patch outgrows the lent memory and takes memory of its own.
    ASSERT_TRUE (source().resizeInBytes (1000));
    ASSERT_TRUE (source().isAllocated());

    lend (memoryB, sizeof (memoryB));
    runBlock();
    // The callback gets the pointer it was lent with. The reference's own allocation, which is
    // what it held when memoryB arrived, must never reach the host.
    EXPECT_EQ (releases, (std::vector<Release>{{"src1", memoryA}}));

    // memoryB has taken the place of the patch's own allocation, so the reference has to outgrow
    // its 200 bytes again before the engine is destroyed.
    ASSERT_TRUE (source().resizeInBytes (1000));
    engine.reset();
    EXPECT_EQ (releases, (std::vector<Release>{{"src1", memoryA}, {"src1", memoryB}}));
}

TEST_F (EngineExternalDataTest, RequestsThePatchCannotTakeQueueNothingAndNeverCallBack)
{
    struct Case
    {
        const char* name;
        DataType type;
    };

    // Refused in turn are an unknown name, a known name with another kind of data and an internal
    // reference. A null name must not match the patch's nameless reference either.
    for (const auto& c : {Case{"src2", floatBuffer},
                          Case{"src1", DataType{DataType::float64AudioBuffer, 1, 48000.0}},
                          Case{"private", floatBuffer},
                          Case{"", floatBuffer},
                          Case{nullptr, floatBuffer}})
        EXPECT_FALSE (lend (memoryA, sizeof (memoryA), c.type, c.name)) << (c.name != nullptr ? c.name : "null");

    runBlock();
    EXPECT_EQ (numNotices(), 0u);
    EXPECT_NE (source().getData(), memoryA);

    engine.reset();
    EXPECT_TRUE (releases.empty());
}

TEST_F (EngineExternalDataTest, ExchangeHandsLentMemoryBackOnceAndOpensTheNewPatchsReferences)
{
    lend (memoryA, sizeof (memoryA));
    runBlock();

    // Points `patch` at the new object before ownership passes to the engine, so that source()
    // reads the new reference afterwards.
    patch = makePatch (true);
    ASSERT_TRUE (engine->setPatcher (UniquePtr<PatcherInterface> (patch)));
    // The exchange itself gives the memory back, with no block in between, although the new patch
    // has a reference of the same name.
    EXPECT_EQ (releases, (std::vector<Release>{{"src1", memoryA}})) << "the new patch keeps memory of its own";
    EXPECT_NE (source().getData(), memoryA);

    EXPECT_TRUE (lend (memoryB, sizeof (memoryB))) << "the record is bound to the new reference";
    runBlock();
    EXPECT_EQ (source().getData(), memoryB);

    // `patch` is not updated here and still names the replaced object, so source() must not be
    // used from this line on.
    ASSERT_TRUE (engine->setPatcher (UniquePtr<PatcherInterface> (makePatch (false))));
    EXPECT_EQ (releases, (std::vector<Release>{{"src1", memoryA}, {"src1", memoryB}})) << "a name the new patch lacks goes";
    EXPECT_FALSE (lend (memoryA, sizeof (memoryA)));

    engine.reset();
    EXPECT_EQ (releases.size(), 2u);
}

//==============================================================================
TEST_F (EngineExternalDataTest, HandlerIsGivenTheOpenRecordsAroundEveryBlockAndSeesWhatThePatchTouched)
{
    NotingHandler handler;
    engine->setExternalDataHandler (&handler);

    runBlock();

    // The flag is set during processing, between the two steps of the block. Only the end step can
    // see it, and it is cleared after that.
    patch->onProcess = [] (RecordingPatcher& self)
    { self.dataRefs[0]->setTouched (true); };
    runBlock();
    EXPECT_FALSE (source().isTouched()) << "cleared after the end step";

    patch->onProcess = nullptr;
    runBlock();

    const std::vector<std::string> open{"src1"};
    // Three blocks give three pairs of steps. Only the end of the second block sees the flag, and
    // only "src1" is listed, because the internal and the nameless references are not open to the
    // host.
    EXPECT_EQ (handler.steps, (std::vector<NotingHandler::Step>{{"begin", open, false}, {"end", open, false}, {"begin", open, false}, {"end", open, true}, {"begin", open, false}, {"end", open, false}}));
}

TEST_F (EngineExternalDataTest, HandlerIsCalledOnlyWhileInstalledAndWhileThePatchHasOpenReferences)
{
    NotingHandler handler;
    engine->setExternalDataHandler (&handler);
    runBlock();

    engine->setExternalDataHandler (nullptr);
    runBlock();
    // The two steps come from the first block. The block after the removal adds none.
    EXPECT_EQ (handler.steps.size(), 2u);

    engine->setExternalDataHandler (&handler);
    ASSERT_TRUE (engine->setPatcher (UniquePtr<PatcherInterface> (makePatch (false))));
    runBlock();
    EXPECT_EQ (handler.steps.size(), 2u) << "no records, no calls";
}

TEST_F (EngineExternalDataTest, HandlersOperationsBindAtOnceAndThePatchHearsBeforeProcessing)
{
    constexpr DataType stereoAt96k{DataType::float32AudioBuffer, 2, 96000.0};
    constexpr DataType doubles{DataType::float64AudioBuffer, 1, 96000.0};

    // What the reference should hold after the block: its original allocation, the pointer passed
    // in, or nothing.
    enum class Memory
    {
        own,
        lent,
        none
    };

    struct Case
    {
        const char* what;
        bool referenceUntyped;
        std::function<void (ExternalDataOperations&, std::uint8_t*)> operate;
        Memory memory;
        Index sizeInBytes;
        std::uint64_t channels;
        std::size_t numNotices;
    };

    // An update with the reference's own kind of data binds the 400 bytes and takes over the 2
    // channels. One with another kind, or on an untyped reference, leaves it without memory and
    // with the channels it had, 1 and 0, and the patch is still told. Positions past the single
    // record, invalidIndex included, change nothing: the reference keeps its own 64 bytes and no
    // notice is sent.
    const Case cases[] = {
        {"update of the reference's type", false, [&] (ExternalDataOperations& o, std::uint8_t* m)
         { o.updateDataRef (0, m, 400, stereoAt96k); },
         Memory::lent, 400, 2, 1},
        {"update of another type", false, [&] (ExternalDataOperations& o, std::uint8_t* m)
         { o.updateDataRef (0, m, 400, doubles); },
         Memory::none, 0, 1, 1},
        {"update of an untyped reference", true, [] (ExternalDataOperations& o, std::uint8_t* m)
         { o.updateDataRef (0, m, 400, DataType{}); },
         Memory::none, 0, 0, 1},
        {"release", false, [] (ExternalDataOperations& o, std::uint8_t*)
         { o.releaseDataRef (0); },
         Memory::none, 0, 1, 1},
        {"positions beyond the records", false, [&] (ExternalDataOperations& o, std::uint8_t* m)
         {
             o.updateDataRef (1, m, 400, stereoAt96k);
             o.releaseDataRef (2);
             o.releaseDataRef (invalidIndex);
         },
         Memory::own, 64, 1, 0},
    };

    for (const auto& c : cases)
    {
        makeEngine();

        if (c.referenceUntyped)
            source().setType (DataType{});

        // Read before the block, to be compared with the pointer after it in the case where
        // nothing may change.
        auto* const ownMemory = source().getData();
        NotingHandler handler;
        bool operated = false;
        handler.onBegin = [&] (ExternalDataOperations& operations)
        {
            // Limits the operation to the first begin step, whatever number of blocks is run.
            if (!std::exchange (operated, true))
                c.operate (operations, memoryA);
        };

        engine->setExternalDataHandler (&handler);
        runBlock();
        // The handler lives only until the end of this iteration, while the engine stays until the
        // next makeEngine, so it has to be taken out first.
        engine->setExternalDataHandler (nullptr);

        const auto* expectedMemory = c.memory == Memory::own ? ownMemory : c.memory == Memory::lent ? memoryA
                                                                                                    : nullptr;
        EXPECT_EQ (source().getData(), expectedMemory) << c.what;
        EXPECT_EQ (source().getSizeInBytes(), c.sizeInBytes) << c.what;
        EXPECT_EQ (source().getType().channels, c.channels) << c.what;
        EXPECT_EQ (numNotices(), c.numNotices) << c.what;

        if (c.numNotices > 0)
        {
            EXPECT_EQ (patch->kinds(), (std::vector<std::string>{"dataref", "process"})) << c.what;
        }
    }
}

TEST_F (EngineExternalDataTest, HandlersUpdateHandsLentMemoryBackAndQueuedRequestsComeAfterIt)
{
    lend (memoryA, sizeof (memoryA));
    runBlock();

    NotingHandler handler;
    // Runs at every begin step while the handler is installed, so memoryB is bound again in the
    // next block too.
    handler.onBegin = [this] (ExternalDataOperations& operations)
    { operations.updateDataRef (0, memoryB, sizeof (memoryB), floatBuffer); };
    engine->setExternalDataHandler (&handler);

    runBlock();
    EXPECT_EQ (source().getData(), memoryB);
    EXPECT_EQ (releases, (std::vector<Release>{{"src1", memoryA}})) << "the callback lent with it is told at once";

    // The begin step comes first, the host's request after it.
    lend (memoryA, sizeof (memoryA));
    runBlock();
    EXPECT_EQ (source().getData(), memoryA);
    // One notice for the first lend, one for the handler's update, and two in the last block,
    // where the handler's update and then the queued request are both applied.
    EXPECT_EQ (numNotices(), 4u);

    engine->setExternalDataHandler (nullptr);
    engine.reset();
    // memoryA was lent twice and comes back twice, the second time on destruction. memoryB does
    // not appear, because the handler's update passes no callback.
    EXPECT_EQ (releases, (std::vector<Release>{{"src1", memoryA}, {"src1", memoryA}}));
}

TEST_F (EngineExternalDataTest, HandlerRemovingItselfDuringItsBeginStepReturnsAtOnceAndGetsNoEndStep)
{
    NotingHandler handler;
    handler.onBegin = [this] (ExternalDataOperations&)
    { engine->setExternalDataHandler (nullptr); };
    engine->setExternalDataHandler (&handler);

    runBlock();
    runBlock();

    // One step after two blocks: neither the end of the block in which it was removed nor the next
    // block reached the handler.
    ASSERT_EQ (handler.steps.size(), 1u);
    EXPECT_EQ (handler.steps[0].kind, "begin");
}

TEST_F (EngineExternalDataTest, HandlerBuiltInTheStorageOfARemovedOneGetsNoEndStepForTheBlockItJoined)
{
    // The host removes and destroys its handler from inside a block and builds
    // the next one in the same storage, so the engine sees the same address again.
    alignas (NotingHandler) unsigned char storage[sizeof (NotingHandler)];
    auto* const first = new (storage) NotingHandler();
    NotingHandler* second = nullptr;
    std::vector<NotingHandler::Step> firstSteps;

    engine->setExternalDataHandler (first);

    patch->onProcess = [&] (RecordingPatcher&)
    {
        // The order matters: the engine must let go of the handler before it is destroyed, and its
        // steps are copied while the object still exists.
        engine->setExternalDataHandler (nullptr);
        firstSteps = first->steps;
        first->~NotingHandler();
        second = new (storage) NotingHandler();
        engine->setExternalDataHandler (second);
    };
    runBlock();
    patch->onProcess = nullptr;

    const auto kinds = [] (const std::vector<NotingHandler::Step>& steps)
    {
        std::vector<std::string> result;
        for (const auto& step : steps)
            result.push_back (step.kind);
        return result;
    };

    // Confirms that the second handler really has the address of the first. Otherwise the check
    // below would pass without testing an engine that compares addresses.
    ASSERT_EQ (static_cast<void*> (second), static_cast<void*> (storage));
    EXPECT_EQ (kinds (firstSteps), (std::vector<std::string>{"begin"}));
    EXPECT_EQ (kinds (second->steps), (std::vector<std::string>{})) << "no end step for a block it did not begin";

    runBlock();
    EXPECT_EQ (kinds (second->steps), (std::vector<std::string>{"begin", "end"})) << "it takes part from the next block";

    // The engine outlives this handler, and an object built in raw storage is not destroyed by
    // itself, so it is uninstalled first and then destroyed by hand.
    engine->setExternalDataHandler (nullptr);
    second->~NotingHandler();
}

// The flag is cleared as part of the end step. When no handler takes that step, the flag has to
// last, so that a later one can still learn of the change.
TEST_F (EngineExternalDataTest, TouchedFlagsStaySetWhileNoHandlerTakesTheEndStep)
{
    enum class Handler
    {
        neverInstalled,
        removedBeforeTheBlock,
        removedDuringTheBlock
    };

    struct Case
    {
        const char* what;
        Handler handler;
    };

    const Case cases[] = {
        {"no handler installed", Handler::neverInstalled},
        {"handler removed before the block", Handler::removedBeforeTheBlock},
        {"handler removed after its begin step", Handler::removedDuringTheBlock},
    };

    for (const auto& c : cases)
    {
        makeEngine();
        NotingHandler handler;

        if (c.handler != Handler::neverInstalled)
            engine->setExternalDataHandler (&handler);

        if (c.handler == Handler::removedBeforeTheBlock)
            engine->setExternalDataHandler (nullptr);

        // In the last case the handler has had its begin step by now and is removed before its end
        // step, so it cannot have seen the flag.
        patch->onProcess = [&] (RecordingPatcher& self)
        {
            self.dataRefs[0]->setTouched (true);

            if (c.handler == Handler::removedDuringTheBlock)
                engine->setExternalDataHandler (nullptr);
        };
        runBlock();
        EXPECT_TRUE (source().isTouched()) << c.what;

        // A block that touches nothing leaves the flag as the patch set it.
        patch->onProcess = nullptr;
        runBlock();
        EXPECT_TRUE (source().isTouched()) << c.what;
        // The single step is the begin step of the handler that was removed during the block. In
        // the other two cases no step was taken at all.
        EXPECT_EQ (handler.steps.size(), c.handler == Handler::removedDuringTheBlock ? 1u : 0u) << c.what;
    }
}
