#include "runtime/PatcherStateDummy.h"

namespace PRT
{

// Defined here so that the vtable has one home.
PatcherStateDummy::~PatcherStateDummy() = default;

} // namespace PRT
