#pragma once

#include "runtime/EventTarget.h"
#include "runtime/ParameterInterface.h"
#include "runtime/PatcherInterface.h"

#include <memory>

namespace PRT
{

/** A patch object that lives in an external module (or stands in for one). */
class ExternalBase : public ProcessInterface, public EngineLink, public EventTarget
{
public:
    ~ExternalBase() override = default;
};

/** Owning pointer to an external; destroys it through its virtual destructor. */
template <typename T>
using HolderPtr = std::unique_ptr<T>;

} // namespace PRT
