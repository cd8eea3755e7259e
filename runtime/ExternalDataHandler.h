#pragma once

#include "runtime/DataType.h"
#include "runtime/Types.h"

#include <cstdint>

namespace PRT
{

class ExternalDataRef;

/**
    What an ExternalDataHandler may do to the engine's external-data records
    while it is in ExternalDataHandler::processBegin(). Positions count in the
    record list given to the handler; a position beyond it changes nothing.

    Either operation takes effect at once and has the patch told of the change
    in the same block, before the patch processes it, as a host's request
    does. Memory that a host lent with a release callback and that is replaced
    here goes to that callback. Both run on the engine's thread and allocate
    nothing; call them only from inside processBegin().
*/
class ExternalDataOperations
{
public:
    /**
        Binds data (sizeInBytes bytes, lent, not owned) to the record's
        reference and gives the reference the type, when the reference has a
        type code other than untyped and the same code as the given type;
        otherwise leaves the reference without memory.
    */
    virtual void updateDataRef (Index position, std::uint8_t* data, Index sizeInBytes, const DataType& type) = 0;

    /** Leaves the record's reference without memory. */
    virtual void releaseDataRef (Index position) = 0;

protected:
    ~ExternalDataOperations() = default;
};

/**
    A host's optional handler for the patch's external data, installed with
    Engine::setExternalDataHandler().

    Around every block that has external-data records the engine calls
    processBegin() before it applies the host's queued requests, and
    processEnd() after the parameter interfaces have published the block;
    then it clears the touched flag of every record's reference, so a handler
    sees in processEnd() which references the patch wrote during the block.
    processEnd() comes only after a processBegin() of the same block, and
    not when the handler was removed or replaced in between. The records
    are the patch's open data references in the patch's order; they and
    their references belong to the engine and stay valid only for the call.

    Both run on the engine's thread (the audio thread), so they must not
    block, lock or allocate.
*/
class ExternalDataHandler
{
public:
    virtual ~ExternalDataHandler() = default;

    /** Start of a block: the records, and the operations the handler may use on them during this call. */
    virtual void processBegin (Index numRecords, ExternalDataRef* const* records, ExternalDataOperations& operations) = 0;

    /** End of the same block, before the touched flags are cleared. */
    virtual void processEnd (Index numRecords, ExternalDataRef* const* records) = 0;
};

} // namespace PRT
