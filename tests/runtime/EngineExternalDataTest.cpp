#include "runtime/DataRef.h"
#include "runtime/Engine.h"

#include "tests/support/EngineBlocks.h"
#include "tests/support/RecordingPatcher.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

using namespace PRT;
using testsupport::RecordingPatcher;

namespace
{

/** An engine whose test can also ask for lent memory back. */
class ReleasingEngine : public Engine
{
public:
    void requestRelease (const char* name)
    {
        externalDataQueue.enqueue (ExternalDataEvent (name, nullptr, 0, DataType{}, ExternalDataEvent::release, {}));
    }
};

struct Release
{
    std::string name;
    std::uint8_t* data;

    bool operator== (const Release& other) const { return name == other.name && data == other.data; }
};

constexpr DataType floatBuffer{DataType::float32AudioBuffer, 1, 48000.0};

/** A patch with the open reference "src1", an internal one and a nameless one, in an engine at 1000 Hz. */
class EngineExternalDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine.emplace();
        patch = testsupport::installPatch (*engine, makePatch (true));
    }

    static RecordingPatcher* makePatch (bool withSource)
    {
        auto* p = new RecordingPatcher();
        if (withSource)
            p->addDataRef ("src1", DataType{DataType::float32AudioBuffer, 1, 44100.0}, 64);
        p->addDataRef ("private").setInternal (true);
        p->addDataRef (nullptr);
        return p;
    }

    ExternalDataReleaseCallback logReleases()
    {
        return [this] (const char* name, std::uint8_t* data)
        { releases.push_back (Release{name, data}); };
    }

    bool lend (std::uint8_t* data, Index sizeInBytes, DataType type = floatBuffer, const char* name = "src1")
    {
        return engine->setExternalData (name, data, sizeInBytes, type, logReleases());
    }

    void runBlock() { testsupport::runBlock (*engine, 10); }

    DataRef& source() { return *patch->dataRefs[0]; }
    std::size_t numNotices() const { return patch->deliveries ("dataref").size(); }

    // Declared first, so that the engine (whose destruction still reports
    // releases into them) goes before them.
    std::vector<Release> releases;
    std::uint8_t memoryA[400]{}, memoryB[200]{};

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
    EXPECT_FALSE (source().isAllocated());
    EXPECT_EQ (source().getType().sampleRate, 48000.0);
    EXPECT_EQ (patch->kinds(), (std::vector<std::string>{"dataref", "process"}));
    EXPECT_EQ (patch->deliveries ("dataref")[0].id, 0);
    EXPECT_TRUE (releases.empty());
}

TEST_F (EngineExternalDataTest, LendingTheSameMemoryAgainNotifiesAgainWithoutCallingBack)
{
    lend (memoryA, sizeof (memoryA));
    runBlock();
    lend (memoryA, 100);
    runBlock();

    EXPECT_EQ (numNotices(), 2u);
    EXPECT_EQ (source().getSizeInBytes(), 100u);
    EXPECT_TRUE (releases.empty());

    engine.reset();
    EXPECT_EQ (releases, (std::vector<Release>{{"src1", memoryA}})) << "the callback of the latest request is the one told";
}

TEST_F (EngineExternalDataTest, EachCallbackIsCalledOnceWithTheMemoryLentWithIt)
{
    lend (memoryA, sizeof (memoryA));
    runBlock();
    lend (memoryB, sizeof (memoryB));
    runBlock();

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
    EXPECT_EQ (releases, (std::vector<Release>{{"src1", memoryA}}));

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

    patch = makePatch (true);
    ASSERT_TRUE (engine->setPatcher (UniquePtr<PatcherInterface> (patch)));
    EXPECT_EQ (releases, (std::vector<Release>{{"src1", memoryA}})) << "the new patch keeps memory of its own";
    EXPECT_NE (source().getData(), memoryA);

    EXPECT_TRUE (lend (memoryB, sizeof (memoryB))) << "the record is bound to the new reference";
    runBlock();
    EXPECT_EQ (source().getData(), memoryB);

    ASSERT_TRUE (engine->setPatcher (UniquePtr<PatcherInterface> (makePatch (false))));
    EXPECT_EQ (releases, (std::vector<Release>{{"src1", memoryA}, {"src1", memoryB}})) << "a name the new patch lacks goes";
    EXPECT_FALSE (lend (memoryA, sizeof (memoryA)));

    engine.reset();
    EXPECT_EQ (releases.size(), 2u);
}
