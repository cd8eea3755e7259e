#pragma once

#include "plugin/ParameterTable.h"
#include "plugin/PluginProcessor.h"

#include <string>
#include <vector>

namespace testsupport
{

/** The ids of the parameters whose value inside the processor's effect, as its
    runtime reports it or as the effect applies it, is not the parameter's own
    (constrained as the effect constrains it). Call it where no block runs. */
inline std::vector<std::string> parametersTheEffectHoldsOtherwise (PluginProcessor& processor)
{
    auto& runtime = processor.getCoreObject();
    std::vector<std::string> ids;

    for (const auto& entry : parameterTable)
    {
        const auto& parameter = *processor.parameters.getParameter (entry.id);
        const auto index = static_cast<PRT::ParameterIndex> (entry.runtimeIndex);
        const auto own = runtime.constrainParameterValue (index, static_cast<double> (parameter.convertFrom0to1 (parameter.getValue())));

        if (runtime.getParameterValue (index) != own || runtime.getPatcher().getParameterValue (index) != own)
            ids.push_back (entry.id);
    }

    return ids;
}

} // namespace testsupport
