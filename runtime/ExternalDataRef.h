#pragma once

#include "runtime/DataType.h"
#include "runtime/String.h"
#include "runtime/Types.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace PRT
{

class DataRef;

/** Told, with the reference's name and the memory, when the engine stops using memory a host lent it. */
using ExternalDataReleaseCallback = std::function<void (const char* name, std::uint8_t* data)>;

/**
    A host's request about one of the patch's open data references, carried to
    the audio thread by the engine's external-data queue. Copies share the
    name; destroying a request destroys its callback without calling it.
*/
struct ExternalDataEvent
{
    enum Action : std::int32_t
    {
        set = 1,    // lend data to the reference
        release = 2 // take lent memory back: the reference is left without memory
    };

    ExternalDataEvent() = default;

    /** Copies the name (allocates); not for the audio thread. */
    ExternalDataEvent (const char* nameToUse, std::uint8_t* dataToUse, Index sizeInBytesToUse, const DataType& typeToUse,
                       std::int32_t actionToUse, ExternalDataReleaseCallback callbackToUse);

    std::shared_ptr<const String> name;
    std::uint8_t* data = nullptr;
    Index sizeInBytes = 0;
    DataType type;
    std::int32_t action = 0;
    ExternalDataReleaseCallback releaseCallback;
};

/**
    The engine's record of one data reference of the installed patch that a
    host can lend memory to, found by the reference's name.

    A release callback belongs to the memory that was lent with it: it is
    called at most once, with exactly that memory, when the engine stops using
    it (new memory lent, the memory released, a patch exchange that does not
    keep it, or the engine's end), and never with memory the runtime allocated.

    Not synchronised: changed on the audio thread at block start, and by the
    engine while no block runs. Callbacks run on the thread that changes the
    binding, so they must be safe to run on the audio thread.
*/
class ExternalDataRef
{
public:
    /** A record bound to the reference at the given index, remembering its current memory (with no callback). */
    ExternalDataRef (DataRefIndex indexToUse, DataRef* referenceToUse, const char* nameToUse);

    ~ExternalDataRef();

    ExternalDataRef (const ExternalDataRef&) = delete;
    ExternalDataRef& operator= (const ExternalDataRef&) = delete;

    /**
        Binds data (sizeInBytes bytes, not owned) to the reference, or no memory
        with null and 0. Memory the reference owned is freed; lent memory that
        is replaced by other memory goes to its callback. Throws
        std::runtime_error "_dataRef must be non null" when the record is not
        bound. Allocates nothing itself; calls the callback.
    */
    void updateDataRef (std::uint8_t* data, Index sizeInBytes);

    /** Installs the callback for the memory bound now (replacing the old one without calling it). */
    void setReleaseCallback (ExternalDataReleaseCallback callback) noexcept;

    /** Binds the record to a reference of a newly installed patch (copying its file and tag).
        Lent memory that the new reference does not hold goes to its callback.
    */
    void rebind (DataRefIndex newIndex, DataRef* newReference);

    /** Leaves the record without a reference; the memory and its callback stay. */
    void unbind() noexcept { dataRef = nullptr; }

    /** The engine no longer uses the memory: lent memory goes to its callback.
        When still bound to that memory, the reference is left without memory
        first, so nothing reads memory the host may now free.
    */
    void releaseMemory();

    DataRefIndex getIndex() const noexcept { return index; }
    DataRef* getDataRef() const noexcept { return dataRef; }
    const String& getName() const noexcept { return name; }
    const String& getFile() const noexcept { return file; }
    const String& getTag() const noexcept { return tag; }
    std::uint8_t* getMemory() const noexcept { return memory; }
    bool hasReleaseCallback() const noexcept { return static_cast<bool> (releaseCallback); }

private:
    /** Calls the callback once with the lent memory and forgets it. */
    void notifyRelease();

    DataRefIndex index;
    DataRef* dataRef;
    String name;
    String file;
    String tag;
    std::uint8_t* memory;                        // the memory bound last
    ExternalDataReleaseCallback releaseCallback; // only ever set together with memory a host lent
};

} // namespace PRT
