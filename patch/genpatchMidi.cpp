#include "patch/genpatch.h"

namespace PRT
{

namespace
{
/** The parameter each control-change input steers, in input order. */
constexpr std::array<ParameterIndex, genpatch::numControlChangeInputs> controlChangeTargets{{
    PatchParameterIndex::damp,
    PatchParameterIndex::baseDelay,
    PatchParameterIndex::mix,
    PatchParameterIndex::fxMix,
    PatchParameterIndex::gain,
    PatchParameterIndex::modRate,
    PatchParameterIndex::spread,
    PatchParameterIndex::modulation,
    PatchParameterIndex::fbc,
    PatchParameterIndex::octaveOnOff,
    PatchParameterIndex::buffLock,
}};
} // namespace

void genpatch::initializeControlChangeInputs() noexcept
{
    // Every input listens to controller 0 on any channel, so one such control
    // change steers all their parameters at once.
    for (std::size_t i = 0; i < numControlChangeInputs; ++i)
    {
        controlChangeInputs[i] = {};
        controlChangeInputs[i].target = controlChangeTargets[i];
    }
}

void genpatch::processMidiEvent (MillisecondTime time, std::int32_t, const std::uint8_t* data, Index length)
{
    stampTime (time);

    // Only a whole three-byte message can be a control change; a shorter one
    // is ignored rather than read past its end.
    if (data == nullptr || length < ControlChangeInput::messageLength)
        return;

    for (auto& input : controlChangeInputs)
    {
        if (input.accepts (data))
        {
            const double normalisedValue = input.receive (data[2]);
            applyParameterValue (input.target, convertFromNormalizedParameterValue (input.target, normalisedValue));
        }
    }
}

} // namespace PRT
