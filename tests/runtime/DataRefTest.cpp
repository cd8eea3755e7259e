/*
 * Checks how a PRT::DataRef manages the bytes it refers to, both blocks it allocates through
 * resizeInBytes and blocks lent to it through setExternalMemory. The tests fill memory with a
 * known byte, then resize, rebind or move the reference and compare addresses, sizes and bytes.
 * Whether the reference owns its block, as isAllocated tells, decides whether a resize may work in
 * place and whether the block is freed with the reference. The content size, the capacity and the
 * requested size are separate numbers.
 */
#include "runtime/DataRef.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace
{

// Neither zero nor one of the fill values below, so a write into lent memory shows up.
constexpr std::uint8_t canaryByte = 0xa5;

// The range is half-open: 32 to 48 checks bytes 32 to 47, and an empty range answers true.
bool allBytesAre (const std::uint8_t* data, std::uint64_t first, std::uint64_t last, std::uint8_t value)
{
    return std::all_of (data + first, data + last, [value] (std::uint8_t b)
                        { return b == value; });
}

// Covers the current content only; spare capacity beyond getSizeInBytes() keeps its bytes.
void fill (PRT::DataRef& ref, std::uint8_t value)
{
    std::fill (ref.getData(), ref.getData() + ref.getSizeInBytes(), value);
}

} // namespace

TEST (DataRefTest, NewReferenceHasNoTextsNoMemoryAndIndexMinusOne)
{
    const PRT::DataRef ref;
    EXPECT_EQ (ref.getName(), nullptr);
    EXPECT_EQ (ref.getFile(), nullptr);
    EXPECT_EQ (ref.getTag(), nullptr);
    EXPECT_EQ (ref.getData(), nullptr);
    EXPECT_EQ (ref.getSizeInBytes(), 0u);
    EXPECT_EQ (ref.getRequestedSizeInBytes(), 0u);
    EXPECT_EQ (ref.getAllocatedSizeInBytes(), 0u);
    EXPECT_FALSE (ref.isTouched());
    EXPECT_FALSE (ref.isAllocated());
    EXPECT_FALSE (ref.isClearRequested());
    EXPECT_FALSE (ref.isInternal());
    EXPECT_EQ (ref.getIndex(), -1);
    EXPECT_EQ (ref.getType().type, PRT::DataType::untyped);
}

TEST (DataRefTest, FirstAllocationIsZeroedOwnedAndAsksForAClear)
{
    PRT::DataRef ref;
    ASSERT_TRUE (ref.resizeInBytes (64));

    ASSERT_NE (ref.getData(), nullptr);
    EXPECT_TRUE (allBytesAre (ref.getData(), 0, 64, 0));
    EXPECT_TRUE (ref.isAllocated());
    // A first block has no earlier content to keep, unlike a block taken to grow, which leaves
    // this flag down.
    EXPECT_TRUE (ref.isClearRequested());
    EXPECT_EQ (ref.getSizeInBytes(), 64u);
    EXPECT_EQ (ref.getAllocatedSizeInBytes(), 64u);
}

TEST (DataRefTest, ShrinksInPlaceAndRegrowsWithinCapacityZeroingOnlyTheNewPart)
{
    PRT::DataRef ref;
    ref.resizeInBytes (64);
    // All 64 bytes become 7 before the shrink, so that zeroing bytes 32 to 47 later can be told
    // from memory that was zero already.
    fill (ref, 7);
    auto* block = ref.getData();

    ASSERT_TRUE (ref.resizeInBytes (32));
    EXPECT_EQ (ref.getData(), block);
    EXPECT_EQ (ref.getSizeInBytes(), 32u);
    // The capacity stays at 64, which is what lets the resize to 48 reuse the block.
    EXPECT_EQ (ref.getAllocatedSizeInBytes(), 64u);
    EXPECT_TRUE (allBytesAre (block, 0, 32, 7));

    ASSERT_TRUE (ref.resizeInBytes (48));
    EXPECT_EQ (ref.getData(), block);
    EXPECT_EQ (ref.getSizeInBytes(), 48u);
    EXPECT_TRUE (allBytesAre (block, 0, 32, 7));
    EXPECT_TRUE (allBytesAre (block, 32, 48, 0));
    // Bytes beyond the new size are not part of the content and stay as they were.
    EXPECT_TRUE (allBytesAre (block, 48, 64, 7));
    // The clear flag belongs to the last allocation, not to in-place resizes.
    EXPECT_TRUE (ref.isClearRequested());
}

TEST (DataRefTest, GrowingBeyondCapacityTakesANewBlockKeepingTheContent)
{
    PRT::DataRef ref;
    ref.resizeInBytes (32);
    fill (ref, 9);

    ASSERT_TRUE (ref.resizeInBytes (64));
    EXPECT_TRUE (ref.isAllocated());
    // Clearing now would wipe the 32 bytes carried over, so growing takes back the flag that the
    // first allocation raised.
    EXPECT_FALSE (ref.isClearRequested());
    EXPECT_EQ (ref.getSizeInBytes(), 64u);
    EXPECT_EQ (ref.getAllocatedSizeInBytes(), 64u);
    EXPECT_TRUE (allBytesAre (ref.getData(), 0, 32, 9));
    EXPECT_TRUE (allBytesAre (ref.getData(), 32, 64, 0));
}

TEST (DataRefTest, ASizeOfZeroChangesNothing)
{
    PRT::DataRef ref;
    // Zero counts as success even though there is no block.
    ASSERT_TRUE (ref.resizeInBytes (0));
    EXPECT_EQ (ref.getData(), nullptr);
    EXPECT_FALSE (ref.isAllocated());

    ref.resizeInBytes (16);
    auto* block = ref.getData();
    // Nor is zero a way to free memory: the block, its address and its size of 16 all stay.
    ASSERT_TRUE (ref.resizeInBytes (0));
    EXPECT_EQ (ref.getData(), block);
    EXPECT_EQ (ref.getSizeInBytes(), 16u);
}

TEST (DataRefTest, LendingFreesOwnMemoryAndKeepsTheRequestAndType)
{
    std::vector<std::uint8_t> canary (128, canaryByte);
    PRT::DataRef ref;
    ref.setType ({PRT::DataType::float32AudioBuffer, 1, 44100.0});
    ref.setRequestedSizeInBytes (64);
    ref.resizeInBytes (64);

    // The size and capacity become those of the lent block, 128, while the requested size stays
    // 64: it records what was asked for, not what is held.
    ref.setExternalMemory (canary.data(), canary.size());

    EXPECT_EQ (ref.getData(), canary.data());
    EXPECT_EQ (ref.getSizeInBytes(), 128u);
    EXPECT_EQ (ref.getAllocatedSizeInBytes(), 128u);
    EXPECT_FALSE (ref.isAllocated());
    EXPECT_EQ (ref.getRequestedSizeInBytes(), 64u);
    EXPECT_EQ (ref.getType().channels, 1u);
}

TEST (DataRefTest, ResizingLentMemoryTakesANewZeroedBlockAndLeavesTheLentOneAlone)
{
    // Shrinking, keeping the size and growing all have to leave the lender's
    // block unwritten, and the reference must never free it (a sanitizer or
    // valgrind run reports a free of memory the reference does not own).
    for (const std::uint64_t newSize : {64u, 128u, 256u})
    {
        std::vector<std::uint8_t> canary (128, canaryByte);

        {
            PRT::DataRef ref;
            ref.setExternalMemory (canary.data(), canary.size());

            ASSERT_TRUE (ref.resizeInBytes (newSize));
            // This holds for 64 too, which would fit into the lent 128 bytes: only memory the
            // reference owns is resized in place.
            EXPECT_NE (ref.getData(), canary.data());
            EXPECT_TRUE (ref.isAllocated());
            // The lent content is not carried over, so the new block counts as a first allocation.
            EXPECT_TRUE (ref.isClearRequested());
            EXPECT_EQ (ref.getSizeInBytes(), newSize);
            // The capacity follows the new size, not the loan: 64 gives 64, not 128.
            EXPECT_EQ (ref.getAllocatedSizeInBytes(), newSize);
            EXPECT_TRUE (allBytesAre (ref.getData(), 0, newSize, 0));
        }

        // Checked after the reference is gone, so that its destructor is covered as well.
        EXPECT_TRUE (allBytesAre (canary.data(), 0, canary.size(), canaryByte)) << newSize;
    }
}

TEST (DataRefTest, DestroyingOrRebindingLentMemoryNeverFreesIt)
{
    // Both vectors outlive the reference and free their storage themselves; a free by the
    // reference would be a second one.
    std::vector<std::uint8_t> first (32, canaryByte);
    std::vector<std::uint8_t> second (16, canaryByte);

    {
        PRT::DataRef ref;
        ref.setExternalMemory (first.data(), first.size());
        ref.setExternalMemory (second.data(), second.size());
        // A null block of size zero ends the loan and leaves the reference empty.
        ref.setExternalMemory (nullptr, 0);
        EXPECT_EQ (ref.getData(), nullptr);
        EXPECT_EQ (ref.getSizeInBytes(), 0u);
        // Lent once more, so that the destructor runs while the reference still holds lent memory.
        ref.setExternalMemory (first.data(), first.size());
    }

    EXPECT_TRUE (allBytesAre (first.data(), 0, first.size(), canaryByte));
    EXPECT_TRUE (allBytesAre (second.data(), 0, second.size(), canaryByte));
}

TEST (DataRefTest, MoveTransfersOwnershipAndLeavesANewReference)
{
    PRT::DataRef source;
    // Each property set here differs from that of a new reference, so one that the move forgets
    // shows up.
    source.setName ("src1");
    source.setTag ("buffer~");
    source.setIndex (3);
    source.setInternal (true);
    source.setRequestedSizeInBytes (16);
    source.resizeInBytes (16);
    fill (source, 4);
    auto* block = source.getData();

    PRT::DataRef moved (std::move (source));
    EXPECT_STREQ (moved.getName(), "src1");
    EXPECT_STREQ (moved.getTag(), "buffer~");
    EXPECT_EQ (moved.getIndex(), 3);
    EXPECT_TRUE (moved.isInternal());
    // The same address shows that the block changed hands and was not copied.
    EXPECT_EQ (moved.getData(), block);
    EXPECT_TRUE (moved.isAllocated());
    EXPECT_EQ (moved.getSizeInBytes(), 16u);
    EXPECT_EQ (moved.getRequestedSizeInBytes(), 16u);

    // Reading the moved-from reference is intended: it has to be as good as new, with no pointer
    // left that would free the block a second time.
    EXPECT_EQ (source.getName(), nullptr);
    EXPECT_EQ (source.getTag(), nullptr);
    EXPECT_EQ (source.getData(), nullptr);
    EXPECT_FALSE (source.isAllocated());
    EXPECT_EQ (source.getSizeInBytes(), 0u);
    EXPECT_EQ (source.getRequestedSizeInBytes(), 0u);
    EXPECT_EQ (source.getIndex(), -1);

    // Move assignment releases the target's own block before taking the other's.
    PRT::DataRef target;
    target.resizeInBytes (8);
    target = std::move (moved);
    EXPECT_EQ (target.getData(), block);
    EXPECT_TRUE (allBytesAre (target.getData(), 0, 16, 4));
    EXPECT_EQ (moved.getData(), nullptr);
}
