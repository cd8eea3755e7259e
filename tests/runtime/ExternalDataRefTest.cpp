/*
 * Checks how an ExternalDataRef lends a host's memory to the DataRef it is bound to and gives it
 * back. Lending frees what the reference had allocated but leaves ownership with the host. On
 * release the reference lets go first and the callback runs after that, because the host may free
 * the memory inside it.
 */
#include "runtime/ExternalDataRef.h"

#include "runtime/DataRef.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace PRT;

TEST (ExternalDataRefTest, UnboundRecordRefusesMemoryWithTheRuntimeError)
{
    DataRef reference;
    ExternalDataRef record (0, &reference, "src1");
    record.unbind();

    std::uint8_t memory[8]{};

    // Caught by hand so that the text can be compared as well as the type.
    try
    {
        record.updateDataRef (memory, sizeof (memory));
        FAIL() << "expected a runtime error";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "_dataRef must be non null");
    }
}

TEST (ExternalDataRefTest, LentMemoryReplacesTheReferencesOwnAndKeepsItsTexts)
{
    DataRef reference;
    reference.setName ("src1");
    reference.setFile ("loop.wav");
    reference.resizeInBytes (64);
    // Makes sure there is memory of its own to replace; otherwise the later check that
    // isAllocated() is false would prove nothing.
    ASSERT_TRUE (reference.isAllocated());

    ExternalDataRef record (3, &reference, reference.getName());
    // Before anything is lent, the record shows the reference's own memory.
    EXPECT_EQ (record.getMemory(), reference.getData());
    EXPECT_EQ (record.getFile(), "loop.wav");
    EXPECT_EQ (record.getTag(), "");

    std::uint8_t memory[32]{};
    record.updateDataRef (memory, sizeof (memory));

    EXPECT_EQ (reference.getData(), memory);
    EXPECT_EQ (reference.getSizeInBytes(), sizeof (memory));
    EXPECT_FALSE (reference.isAllocated()) << "the runtime's own memory was freed and the lent memory is not owned";
    EXPECT_EQ (record.getMemory(), memory);
}

TEST (ExternalDataRefTest, ReleaseLeavesTheReferenceWithoutTheMemoryBeforeCallingBack)
{
    DataRef reference;
    ExternalDataRef record (0, &reference, "src1");
    std::uint8_t memory[16]{};
    // Starts out as the lent address, so null can only have been read inside the callback.
    std::uint8_t* boundDuringCallback = memory;
    int calls = 0;

    record.updateDataRef (memory, sizeof (memory));
    record.setReleaseCallback ([&] (const char* name, std::uint8_t* data)
                               {
        EXPECT_EQ (std::string (name), "src1");
        EXPECT_EQ (data, memory);
        boundDuringCallback = reference.getData();
        ++calls; });

    record.releaseMemory();
    // The second release finds nothing lent any more and must not call back again.
    record.releaseMemory();

    EXPECT_EQ (calls, 1);
    EXPECT_EQ (boundDuringCallback, nullptr) << "the host may free the memory as soon as it is told";
}
