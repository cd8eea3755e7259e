#include "runtime/PatcherInterface.h"

namespace PRT
{

const MessageInfo NullMessageInfo{};

} // namespace PRT
