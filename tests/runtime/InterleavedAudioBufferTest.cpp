/*
 * Checks Float32Buffer and Float64Buffer, typed views that read the bytes of a DataRef as
 * interleaved samples. The reference holds the memory, its type and the requested size, while the
 * view caches pointer and frame count; its own resizing calls refresh that cache, but a change
 * made directly on the reference needs reInit. Much of the file turns on ownership: memory the
 * reference allocated may be reused, grown and cleared, whereas lent memory must be replaced by an
 * own block and left unwritten. Frames are bytes divided by channels times the view's sample size,
 * and zero channels give zero frames.
 */
#include "runtime/InterleavedAudioBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{

// Repeated over four bytes this is an ordinary finite float, so vectors filled with it can be
// compared with ==, which NaN values would defeat.
constexpr std::uint8_t canaryByte = 0x5a;

// Looks at the current size, not the allocated one, and is true for an empty reference. The tests
// therefore check a size as well.
bool allZero (const PRT::DataRef& ref)
{
    return std::all_of (ref.getData(), ref.getData() + ref.getSizeInBytes(), [] (std::uint8_t b)
                        { return b == 0; });
}

// Sets the type before any view exists, so the view finds a typed reference and leaves it as it
// is. There is no memory yet.
PRT::DataRef typedRef (std::int32_t typeCode, std::uint64_t channels)
{
    PRT::DataRef ref;
    ref.setType ({typeCode, channels, 44100.0});
    return ref;
}

} // namespace

TEST (InterleavedAudioBufferTest, FrameCountFollowsBytesChannelsAndTheViewsSampleSize)
{
    struct Case
    {
        std::int32_t typeCode;
        std::uint64_t channels;
        std::uint64_t bytes;
        std::uint64_t float32Frames;
        std::uint64_t float64Frames;
    };

    // The view's sample type decides, not the type of the reference: 262144 bytes typed as float64
    // with one channel are 65536 frames to a float view and 32768 to a double view. For 100 bytes
    // and 3 channels, 100 / 12 gives 8 and 100 / 24 gives 4; the bytes left over belong to no
    // frame.
    const Case cases[] = {
        {PRT::DataType::float32AudioBuffer, 1, 220500 * 4, 220500, 110250},
        {PRT::DataType::float64AudioBuffer, 1, 262144, 65536, 32768},
        {PRT::DataType::float64AudioBuffer, 2, 262144, 32768, 16384},
        {PRT::DataType::float32AudioBuffer, 3, 100, 8, 4}, // integer division, no rounding up
        {PRT::DataType::float32AudioBuffer, 0, 4096, 0, 0},
        {PRT::DataType::float64AudioBuffer, 0, 4096, 0, 0},
    };

    for (const auto& c : cases)
    {
        std::vector<std::uint8_t> memory (c.bytes);
        auto ref = typedRef (c.typeCode, c.channels);
        ref.setExternalMemory (memory.data(), memory.size());

        // A typed reference keeps its type whichever view is created on it.
        PRT::Float32Buffer view32 (ref);
        PRT::Float64Buffer view64 (ref);
        EXPECT_EQ (view32.getSize(), c.float32Frames) << c.bytes << " bytes, " << c.channels << " channels";
        EXPECT_EQ (view64.getSize(), c.float64Frames) << c.bytes << " bytes, " << c.channels << " channels";
        EXPECT_EQ (view32.getChannels(), c.channels);
        EXPECT_EQ (ref.getType().type, c.typeCode);
        EXPECT_EQ (static_cast<void*> (view32.getData()), static_cast<void*> (memory.data()));
    }
}

TEST (InterleavedAudioBufferTest, FirstViewOnAnUntypedReferenceGivesItItsType)
{
    PRT::DataRef ref32;
    PRT::Float32Buffer view32 (ref32);
    // An untyped reference takes the sample type of its first view with 0 channels and 44100.0 as
    // rate. Frames therefore stay at 0 until a channel count is set.
    EXPECT_EQ (ref32.getType().type, PRT::DataType::float32AudioBuffer);
    EXPECT_EQ (ref32.getType().channels, 0u);
    EXPECT_EQ (ref32.getType().sampleRate, 44100.0);
    EXPECT_EQ (view32.getSize(), 0u);
    EXPECT_EQ (view32.getRefCount(), 1);

    PRT::DataRef ref64;
    PRT::Float64Buffer view64 (ref64);
    EXPECT_EQ (ref64.getType().type, PRT::DataType::float64AudioBuffer);
    // A view of the other sample type does not retype the reference, so the order in which views
    // are created matters only for the first.
    PRT::Float32Buffer second (ref64);
    EXPECT_EQ (ref64.getType().type, PRT::DataType::float64AudioBuffer);
}

TEST (InterleavedAudioBufferTest, SetSizeOnAReferenceWithoutMemoryAllocatesZeroedOwnedMemory)
{
    auto ref = typedRef (PRT::DataType::float64AudioBuffer, 1);
    PRT::Float64Buffer view (ref);

    // Returns the view itself, so calls can be chained. 32768 frames of 8 bytes make the 262144
    // bytes checked below, and the view shows them without a reInit.
    EXPECT_EQ (view.setSize (32768), &view);
    EXPECT_EQ (ref.getSizeInBytes(), 262144u);
    EXPECT_EQ (ref.getRequestedSizeInBytes(), 262144u);
    EXPECT_TRUE (ref.isAllocated());
    EXPECT_TRUE (ref.isClearRequested());
    EXPECT_TRUE (allZero (ref));
    EXPECT_EQ (view.getSize(), 32768u);
    EXPECT_EQ (static_cast<void*> (view.getData()), static_cast<void*> (ref.getData()));
}

TEST (InterleavedAudioBufferTest, HalvingKeepsTheBlockAndRestoringZeroesTheSecondHalf)
{
    auto ref = typedRef (PRT::DataType::float64AudioBuffer, 1);
    PRT::Float64Buffer view (ref);
    view.setSize (1000);
    std::fill (view.getData(), view.getData() + 1000, 0.5);
    auto* block = ref.getData();

    // Shrinking only lowers the size: 500 frames use 4000 bytes, while the allocation stays at
    // 8000 and the pointer remains valid.
    view.setSize (500);
    EXPECT_EQ (ref.getData(), block);
    EXPECT_EQ (ref.getSizeInBytes(), 4000u);
    EXPECT_EQ (ref.getAllocatedSizeInBytes(), 8000u);
    EXPECT_EQ (view.getSize(), 500u);

    // Growing within the allocation reuses the block, but the regained bytes still hold 0.5 from
    // before and must be zeroed. Frame 499 keeps its value and frame 500 onwards reads 0.0.
    view.setSize (1000);
    EXPECT_EQ (ref.getData(), block);
    EXPECT_EQ (view.getSize(), 1000u);
    EXPECT_EQ (view.getSample (0, 499), 0.5);
    EXPECT_EQ (view.getSample (0, 500), 0.0);
    EXPECT_EQ (view.getSample (0, 999), 0.0);
}

TEST (InterleavedAudioBufferTest, DoublingTakesANewBlockWithTheOldContentFirst)
{
    auto ref = typedRef (PRT::DataType::float32AudioBuffer, 1);
    PRT::Float32Buffer view (ref);
    view.setSize (256);
    std::fill (view.getData(), view.getData() + 256, 0.25f);

    // 512 frames need 2048 bytes, more than the 1024 allocated. The old samples are copied to the
    // front and the rest is zeroed; no clear is left requested, unlike after a first allocation,
    // because clearing would wipe the copied part.
    view.setSize (512);
    EXPECT_FALSE (ref.isClearRequested());
    EXPECT_EQ (ref.getAllocatedSizeInBytes(), 2048u);
    EXPECT_EQ (view.getSize(), 512u);
    EXPECT_EQ (view.getSample (0, 0), 0.25f);
    EXPECT_EQ (view.getSample (0, 255), 0.25f);
    EXPECT_EQ (view.getSample (0, 256), 0.0f);
    EXPECT_EQ (view.getSample (0, 511), 0.0f);
}

TEST (InterleavedAudioBufferTest, SetSizeOnLentMemoryTakesAnOwnBlockEvenAtTheSameSize)
{
    std::vector<float> lent (1024, 0.0f);
    std::fill (reinterpret_cast<std::uint8_t*> (lent.data()), reinterpret_cast<std::uint8_t*> (lent.data() + lent.size()), canaryByte);
    const auto untouched = lent;

    auto ref = typedRef (PRT::DataType::float32AudioBuffer, 1);
    ref.setExternalMemory (reinterpret_cast<std::uint8_t*> (lent.data()), lent.size() * sizeof (float));
    PRT::Float32Buffer view (ref);
    EXPECT_EQ (view.getSize(), 1024u);

    // The size already fits, yet lent memory is not kept: the view moves to an own block that
    // starts zeroed, without copying the lent samples. Code that wants the old content must save
    // it first.
    view.setSize (1024);
    EXPECT_NE (static_cast<void*> (view.getData()), static_cast<void*> (lent.data()));
    EXPECT_TRUE (ref.isAllocated());
    EXPECT_TRUE (ref.isClearRequested());
    EXPECT_TRUE (allZero (ref));
    EXPECT_EQ (view.getSize(), 1024u);
    EXPECT_EQ (lent, untouched);
}

TEST (InterleavedAudioBufferTest, ReInitPicksUpMemoryLentAfterTheViewWasMade)
{
    auto ref = typedRef (PRT::DataType::float32AudioBuffer, 1);
    PRT::Float32Buffer view (ref);
    view.setSize (16);

    std::vector<float> lent (64, 1.0f);
    ref.setExternalMemory (reinterpret_cast<std::uint8_t*> (lent.data()), lent.size() * sizeof (float));
    EXPECT_EQ (view.getSize(), 16u); // cached until re-read

    // Reads pointer and size afresh: 256 lent bytes at 4 per sample are 64 frames. Without this
    // call the view keeps working with what it cached for its former block.
    view.reInit();
    EXPECT_EQ (view.getData(), lent.data());
    EXPECT_EQ (view.getSize(), 64u);
    EXPECT_EQ (view.getSample (0, 63), 1.0f);
}

TEST (InterleavedAudioBufferTest, AllocateIfNeededWithoutAChannelRequestChangesNothing)
{
    auto ref = typedRef (PRT::DataType::float64AudioBuffer, 1);
    ref.setRequestedSizeInBytes (800);
    PRT::Float64Buffer view (ref);

    // The 800 requested bytes alone trigger nothing; it takes setRequestedChannels to make this
    // call act.
    EXPECT_EQ (view.allocateIfNeeded(), &view);
    EXPECT_EQ (ref.getData(), nullptr);
    EXPECT_EQ (ref.getType().channels, 1u);
    EXPECT_EQ (view.getSize(), 0u);
}

TEST (InterleavedAudioBufferTest, AllocateIfNeededAppliesTheRequestOnceAndThenAllocatesNothing)
{
    PRT::DataRef ref;
    ref.setRequestedSizeInBytes (220500 * 4);
    PRT::Float32Buffer view (ref);
    view.setRequestedChannels (1);

    view.allocateIfNeeded();
    EXPECT_EQ (ref.getType().channels, 1u);
    EXPECT_EQ (view.getSize(), 220500u);
    EXPECT_TRUE (allZero (ref));
    auto* block = ref.getData();
    // Serves as a marker: a second pass that cleared the block in place would keep the pointer but
    // lose this value.
    view.setSample (0, 10, 0.75f);

    view.allocateIfNeeded();
    EXPECT_EQ (ref.getData(), block);
    EXPECT_EQ (view.getSample (0, 10), 0.75f);
}

TEST (InterleavedAudioBufferTest, AllocateIfNeededWithAnotherChannelCountClearsOwnContent)
{
    auto ref = typedRef (PRT::DataType::float64AudioBuffer, 1);
    PRT::Float64Buffer view (ref);
    view.setSize (100);
    std::fill (view.getData(), view.getData() + 100, 3.0);
    auto* block = ref.getData();

    view.setRequestedChannels (2);
    view.allocateIfNeeded(); // requested size is still 800 bytes: 50 frames of 2 channels

    // 800 bytes already fit, so the block is reused. It is cleared because its samples were laid
    // out for one channel and would mean something else when read as two.
    EXPECT_EQ (ref.getData(), block);
    EXPECT_EQ (view.getChannels(), 2u);
    EXPECT_EQ (view.getSize(), 50u);
    EXPECT_TRUE (allZero (ref));
}

TEST (InterleavedAudioBufferTest, AllocateIfNeededWithAnotherChannelCountLeavesLentMemoryUnwritten)
{
    std::vector<double> lent (100, 3.0);
    const auto untouched = lent;
    auto ref = typedRef (PRT::DataType::float64AudioBuffer, 1);
    ref.setExternalMemory (reinterpret_cast<std::uint8_t*> (lent.data()), lent.size() * sizeof (double));
    // The request is set directly, since setSize would already have replaced the lent memory
    // before allocateIfNeeded is reached.
    ref.setRequestedSizeInBytes (800);
    PRT::Float64Buffer view (ref);

    view.setRequestedChannels (2);
    view.allocateIfNeeded();

    EXPECT_EQ (lent, untouched);
    EXPECT_TRUE (ref.isAllocated());
    EXPECT_EQ (view.getSize(), 50u);
    EXPECT_TRUE (allZero (ref));
}

TEST (InterleavedAudioBufferTest, SetChannelsReallocatesAFreshZeroedBlockForTheSameFrames)
{
    auto ref = typedRef (PRT::DataType::float64AudioBuffer, 1);
    PRT::Float64Buffer view (ref);
    view.setSize (1000);
    std::fill (view.getData(), view.getData() + 1000, 1.0);

    // Keeps the number of frames, not the number of bytes: 1000 frames of 2 channels need 2000
    // doubles. The old samples are not carried over to the new layout.
    EXPECT_EQ (view.setChannels (2), &view);
    EXPECT_EQ (ref.getType().channels, 2u);
    EXPECT_EQ (ref.getSizeInBytes(), 2000u * sizeof (double));
    EXPECT_EQ (ref.getRequestedSizeInBytes(), 2000u * sizeof (double));
    EXPECT_TRUE (ref.isAllocated());
    EXPECT_TRUE (ref.isClearRequested());
    EXPECT_TRUE (allZero (ref));
    EXPECT_EQ (view.getSize(), 1000u);
    EXPECT_EQ (view.getChannels(), 2u);

    // Samples are interleaved: frame f of channel c at f * channels + c.
    view.setSample (1, 3, 9.0);
    // Channel 1 of frame 3 is at 3 * 2 + 1 = 7.
    EXPECT_EQ (view.getData()[7], 9.0);

    auto* block = ref.getData();
    // Setting the count that is already in force is no change, so the block stays.
    view.setChannels (2);
    EXPECT_EQ (ref.getData(), block);
}

TEST (InterleavedAudioBufferTest, SetChannelsOnLentMemoryDropsItWithoutWritingOrFreeingIt)
{
    std::vector<float> lent (64, 2.0f);
    const auto untouched = lent;
    auto ref = typedRef (PRT::DataType::float32AudioBuffer, 1);
    ref.setExternalMemory (reinterpret_cast<std::uint8_t*> (lent.data()), lent.size() * sizeof (float));
    PRT::Float32Buffer view (ref);

    view.setChannels (2);

    EXPECT_EQ (lent, untouched);
    EXPECT_NE (view.getData(), lent.data());
    EXPECT_TRUE (ref.isAllocated());
    // The 64 frames survive as a count only; they now lie in an own block for 64 * 2 floats, all
    // zero.
    EXPECT_EQ (view.getSize(), 64u);
    EXPECT_TRUE (allZero (ref));
}

TEST (InterleavedAudioBufferTest, SetSizeOfZeroOnlyChangesTheRequest)
{
    auto ref = typedRef (PRT::DataType::float32AudioBuffer, 1);
    PRT::Float32Buffer view (ref);
    view.setSize (32);
    auto* block = ref.getData();

    // Zero is recorded as the request but frees nothing, so data and frame count stay usable.
    // Calling this is no way to empty a buffer.
    view.setSize (0);
    EXPECT_EQ (ref.getRequestedSizeInBytes(), 0u);
    EXPECT_EQ (ref.getData(), block);
    EXPECT_EQ (view.getSize(), 32u);
}

TEST (InterleavedAudioBufferTest, ZeroChannelViewNeverAllocates)
{
    PRT::DataRef ref;
    PRT::Float64Buffer view (ref); // untyped: typed with 0 channels

    // 4096 frames of 0 channels come to 0 bytes, so there is nothing to allocate and the wanted
    // frame count is not remembered.
    view.setSize (4096);
    EXPECT_EQ (ref.getData(), nullptr);
    EXPECT_EQ (view.getSize(), 0u);

    view.setChannels (1); // no frames to keep, so nothing is requested
    EXPECT_EQ (ref.getData(), nullptr);
    // With a channel count in place the same call allocates, so on an untyped reference
    // setChannels has to come before setSize.
    view.setSize (16);
    EXPECT_EQ (view.getSize(), 16u);
}
