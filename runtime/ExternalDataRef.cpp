#include "runtime/ExternalDataRef.h"

#include "runtime/DataRef.h"

#include <stdexcept>
#include <utility>

namespace PRT
{

ExternalDataEvent::ExternalDataEvent (const char* nameToUse, std::uint8_t* dataToUse, Index sizeInBytesToUse, const DataType& typeToUse,
                                      std::int32_t actionToUse, ExternalDataReleaseCallback callbackToUse)
    : name (std::make_shared<const String> (nameToUse))
    , data (dataToUse)
    , sizeInBytes (sizeInBytesToUse)
    , type (typeToUse)
    , action (actionToUse)
    , releaseCallback (std::move (callbackToUse))
{
}

//==============================================================================
ExternalDataRef::ExternalDataRef (DataRefIndex indexToUse, DataRef* referenceToUse, const char* nameToUse)
    : index (indexToUse)
    , dataRef (referenceToUse)
    , name (nameToUse)
    , file (referenceToUse != nullptr ? referenceToUse->getFile() : nullptr)
    , tag (referenceToUse != nullptr ? referenceToUse->getTag() : nullptr)
    , memory (referenceToUse != nullptr ? referenceToUse->getData() : nullptr)
{
}

ExternalDataRef::~ExternalDataRef() = default;

void ExternalDataRef::notifyRelease()
{
    // Forgotten before the call, so that it can never be called twice, even
    // when the callback itself ends up changing this record.
    auto callback = std::move (releaseCallback);
    releaseCallback = nullptr;

    if (callback && memory != nullptr)
        callback (name.c_str(), memory);
}

void ExternalDataRef::updateDataRef (std::uint8_t* data, Index sizeInBytes)
{
    if (dataRef == nullptr)
        throw std::runtime_error ("_dataRef must be non null");

    // The callback is told about the memory it was lent with, not about what
    // the reference holds now: the patch may have put memory of its own in
    // the host's place, which is freed below and is none of the host's business.
    if (data != memory)
        notifyRelease();

    dataRef->setExternalMemory (data, sizeInBytes);
    memory = data;
}

void ExternalDataRef::setReleaseCallback (ExternalDataReleaseCallback callback) noexcept
{
    releaseCallback = std::move (callback);
}

void ExternalDataRef::rebind (DataRefIndex newIndex, DataRef* newReference)
{
    index = newIndex;
    dataRef = newReference;
    file = String (newReference->getFile());
    tag = String (newReference->getTag());

    // A new patch does not take over memory lent to the old one: the host
    // lends it again with a new request.
    if (newReference->getData() != memory)
    {
        notifyRelease();
        memory = newReference->getData();
    }
}

void ExternalDataRef::releaseMemory()
{
    if (releaseCallback && memory != nullptr && dataRef != nullptr && dataRef->getData() == memory && !dataRef->isAllocated())
        dataRef->setExternalMemory (nullptr, 0);

    notifyRelease();
}

} // namespace PRT
