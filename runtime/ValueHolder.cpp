#include "runtime/ValueHolder.h"

#include "runtime/PatcherState.h"

namespace PRT
{

PatcherState& ValueHolder::allocateSubState()
{
    // Make the new substate before releasing the old value, so that a failed
    // allocation leaves the holder as it was.
    auto newSubState = std::make_shared<PatcherState>();
    return *emplace<subState> (std::move (newSubState));
}

ValueHolder::IndexedSubStates& ValueHolder::allocateIndexedSubStates()
{
    auto newSet = std::make_shared<IndexedSubStates>();
    return *emplace<indexedSubStates> (std::move (newSet));
}

} // namespace PRT
