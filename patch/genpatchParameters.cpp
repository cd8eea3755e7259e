/*
 * Carries parameter values to the inputs that shape the sound and answers queries about the
 * parameters. Indices below numParameters belong to this patch; higher ones run on through the
 * subpatchers in order and are rebased before the call is handed over. Own values are set through
 * applyParameterValue, which limits, stores and reports them and then has runValueChain turn them
 * into gen_01 inputs, a mix ramp, record gains or a buffer clear. Some message handlers call those
 * later steps directly, which changes the audio state but not the stored parameter.
 */
#include "patch/genpatch.h"

#include "runtime/EngineInterface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace PRT
{

namespace
{
constexpr const char* unknownParameterName = "bogus";

double clampTo (double value, double low, double high) noexcept
{
    return value < low ? low : (value > high ? high : value);
}
} // namespace

//==============================================================================
PatcherInterface* genpatch::findParameterOwner (ParameterIndex& index) const noexcept
{
    // The index is rewritten in place: when an owner is returned, it has become the owner's own
    // index. Null means either one of this patch's parameters, with the index untouched, or one
    // past the end, where the index is no longer meaningful.
    if (index < numParameters)
        return nullptr;

    index -= numParameters;

    for (auto* subpatcher : subpatchers)
    {
        const Index count = subpatcher->getNumParameters();

        if (index < count)
            return subpatcher;

        // With 3 parameters in the first subpatcher, numParameters + 4 becomes 4 above, then 1
        // here, which is parameter 1 of the second subpatcher.
        index -= count;
    }

    return nullptr;
}

// Takes the index by value, so the rebasing stays local to the call. Both returns have to deduce
// the same type, so a fallback must have exactly the type the operation returns.
template <typename Operation, typename Fallback, typename... Args>
auto genpatch::forwardToOwner (ParameterIndex index, Operation operation, Fallback fallback, Args... args) const
{
    if (auto* owner = findParameterOwner (index))
        return (owner->*operation) (index, args...);

    return fallback;
}

Index genpatch::getNumParameters() const
{
    Index count = numParameters;

    for (const auto* subpatcher : subpatchers)
        count += subpatcher->getNumParameters();

    return count;
}

const char* genpatch::getParameterName (ParameterIndex index) const
{
    return index < numParameters ? patchParameters[index].id : forwardToOwner (index, &PatcherInterface::getParameterName, unknownParameterName);
}

const char* genpatch::getParameterId (ParameterIndex index) const
{
    return index < numParameters ? patchParameters[index].id : forwardToOwner (index, &PatcherInterface::getParameterId, unknownParameterName);
}

void genpatch::getParameterInfo (ParameterIndex index, ParameterInfo* info) const
{
    if (index >= numParameters)
    {
        // The call passes the index already rebased by the condition. Without an owner, info is
        // left as it came in.
        if (auto* owner = findParameterOwner (index))
            owner->getParameterInfo (index, info);

        return;
    }

    const auto& parameter = patchParameters[index];
    info->type = ParameterType::numberParameter;
    info->secondaryType = ParameterIOType::inputOutput;
    info->min = parameter.min;
    info->max = parameter.max;
    info->initialValue = parameter.initialValue;
    info->exponent = 1;
    info->steps = parameter.steps;
    info->reservedFlag0 = false;
    info->reservedFlag1 = true;
    info->reservedFlag2 = true;
    info->reservedFlag3 = true;
    info->visible = true;

    if (parameter.hasValueTexts)
        info->enumValues = patchSwitchValueTexts;

    info->displayName = parameter.displayName;
    info->unit = parameter.unit;
    info->signalIndex = -1;
}

ParameterValue genpatch::getParameterValue (ParameterIndex index)
{
    return index < numParameters ? parameterValues[index] : forwardToOwner (index, &PatcherInterface::getParameterValue, ParameterValue{0});
}

void genpatch::setParameterValue (ParameterIndex index, ParameterValue value, MillisecondTime time)
{
    stampTime (time);

    if (index < numParameters)
    {
        applyParameterValue (index, value);
        return;
    }

    if (auto* owner = findParameterOwner (index))
        owner->setParameterValue (index, value, time);
}

ParameterValue genpatch::constrainParameterValue (ParameterIndex index, ParameterValue value) const
{
    // The first value at the end is the fallback, the second the argument for the owner; an index
    // nobody owns gets its value back unchanged.
    return index < numParameters ? constrainPatchParameter (patchParameters[index], value) : forwardToOwner (index, &PatcherInterface::constrainParameterValue, value, value);
}

ParameterValue genpatch::convertToNormalizedParameterValue (ParameterIndex index, ParameterValue value) const
{
    return index < numParameters ? normalisePatchParameter (patchParameters[index], value) : forwardToOwner (index, &PatcherInterface::convertToNormalizedParameterValue, value, value);
}

ParameterValue genpatch::convertFromNormalizedParameterValue (ParameterIndex index, ParameterValue normalizedValue) const
{
    // Only the fallback is clamped: 1.4 for an unowned index gives 1.0, while an owner receives
    // 1.4 as it is.
    return index < numParameters ? denormalisePatchParameter (patchParameters[index], normalizedValue) : forwardToOwner (index, &PatcherInterface::convertFromNormalizedParameterValue, clampTo (normalizedValue, 0.0, 1.0), normalizedValue);
}

void genpatch::sendParameter (ParameterIndex index, bool ignoreValue)
{
    if (engine != nullptr)
        engine->notifyParameterValueChanged (index, ignoreValue ? 0.0 : getParameterValue (index), ignoreValue);
}

//==============================================================================
void genpatch::applyParameterValue (ParameterIndex index, double value) noexcept
{
    // A value that is not a number has no place in the range: the parameter
    // keeps its value and nothing downstream sees it. Infinities are clamped.
    if (std::isnan (value))
        return;

    // The index must already be below numParameters: setParameterValue checks it, and values of
    // subpatchers are not held here.
    const double v = constrainParameterValue (index, value);
    parameterValues[index] = v;

    // Comes after the store, because sendParameter reads the value back from parameterValues.
    sendParameter (index, false);

    auto& last = parameterLastValues[index];

    // Only a change marks the preset as touched. NaN compares unequal to everything, so a last
    // value of NaN counts as changed.
    if (v != last || std::isnan (v) || std::isnan (last))
    {
        if (engine != nullptr)
            engine->presetTouched();

        last = v;
    }

    // Runs even when the value is the same as before; buffClear depends on it, since setting 1
    // twice has to clear twice.
    runValueChain (index, v);
}

void genpatch::runValueChain (ParameterIndex index, double v) noexcept
{
    switch (index)
    {
        case PatchParameterIndex::mix:
            numberobj_04_value_set (v);
            break;

        case PatchParameterIndex::fbc:
            gen_01_recirculation = feedbackScale.process (v)[0];
            break;

        case PatchParameterIndex::baseDelay:
            gen_01_baseDelay = v;
            break;

        case PatchParameterIndex::damp:
        {
            const auto& out = dampingScale.process (v);
            // An empty result from the scale gives 0 damping instead of a read past its end.
            gen_01_damping = out.size() > 0 ? clampTo (out[0], 0.0, 1.0) : 0.0;
            break;
        }

        case PatchParameterIndex::modulation:
            gen_01_modDepth = depthScale.process (v)[0];
            gen_01_jitterDepth = clampTo (jitterScale.process (v)[0], 0.0, 10.0);
            break;

        case PatchParameterIndex::fxMix:
            gen_01_loopBlend = clampTo (blendScale.process (v)[0], 0.0, 1.0);
            break;

        case PatchParameterIndex::shape:
            // Keeps the shape below 1: a value of 1 arrives as 0.999, while 0.5 is unchanged.
            gen_01_windowShape = std::min (0.999, v);
            break;

        case PatchParameterIndex::gain:
            gen_01_allpassGain = v;
            break;

        case PatchParameterIndex::modRate:
            gen_01_modRate = v;
            break;

        case PatchParameterIndex::spread:
            gen_01_spread = v;
            break;

        case PatchParameterIndex::duration:
            gen_01_voiceLength = std::max (0.0, v);
            break;

        case PatchParameterIndex::octaveOnOff:
            gen_01_octaveJumps = v;
            break;

        case PatchParameterIndex::buffLock:
            setRecordState (v);
            break;

        case PatchParameterIndex::buffClear:
            // Every set clears, whatever the value: the switch acts as a button.
            clearLoopBuffer();
            break;

        default:
            break;
    }
}

void genpatch::param_01_value_set (double value) noexcept { applyParameterValue (PatchParameterIndex::damp, value); }
void genpatch::param_05_value_set (double value) noexcept { applyParameterValue (PatchParameterIndex::fxMix, value); }
void genpatch::param_10_value_set (double value) noexcept { applyParameterValue (PatchParameterIndex::modulation, value); }
void genpatch::param_11_value_set (double value) noexcept { applyParameterValue (PatchParameterIndex::fbc, value); }

void genpatch::numberobj_04_value_set (double value) noexcept
{
    // Reached from the mix parameter and from mixNumberBox; both callers stop NaN first, which
    // clampTo would let through to the ramp.
    const double w = mixNumberBox.applyFormat (clampTo (value, 0.0, 100.0));
    mixNumberBox.value = w;

    const double dividend = mixNumberBox.applyFormat (clampTo (w, 0.0, 100.0));
    // With a divisor of 100, a mix of 25 would give a target of 0.25. A zero divisor gives 0
    // rather than infinity or NaN.
    const double ratio = mixDivisor != 0.0 ? dividend / mixDivisor : 0.0;

    mixTargetBox.value = mixTargetBox.applyFormat (ratio);
    linetilde_02_segments_set (patchlist1 (mixTargetBox.applyFormat (mixTargetBox.value)));
}

void genpatch::linetilde_02_segments_set (const patchlist1& targets) noexcept
{
    mixRamp.setTarget (targets[0], sampleCounter, sampleOffset, sampleRate);
}

void genpatch::setRecordState (double lockValue) noexcept
{
    // Unlocked: record the input at full gain over half of the old content.
    // Locked: record nothing and keep the content as it is.
    const bool isLocked = lockValue != 0.0;
    recordGainTarget = isLocked ? 0.0 : 1.0;
    // Once the gains reach these targets, an input of 0.2 over old content of 0.8 gives 0.2 * 1 +
    // 0.8 * 0.5 = 0.6 when unlocked, and stays at 0.8 when locked.
    overdubGainTarget = isLocked ? 1.0 : 0.5;
}

void genpatch::outputRecordStateBox() noexcept
{
    if (recordStateBox.size() > 0)
        setRecordState (recordStateBox[0]);
}

void genpatch::clearLoopBuffer() noexcept
{
    auto& ref = dataRefs[loopBufferRefIndex];

    if (ref.getData() == nullptr)
        return;

    // A clear after another, with nothing written in between (a backlog of presses
    // delivered before one block), would only write zeros over zeros.
    const bool isAlreadyClear = isLoopBufferKnownClear && clearedLoopData == ref.getData() && clearedLoopBytes == ref.getSizeInBytes();

    // The flag counts only for the same memory and size, so a replaced or resized buffer is
    // cleared again. Code that writes samples has to reset isLoopBufferKnownClear, or the next
    // clear would be skipped.
    if (!isAlreadyClear)
    {
        // The editor reads the buffer while this runs on the audio thread: one
        // relaxed atomic store per sample, as the recorder writes it.
        auto* samples = reinterpret_cast<float*> (ref.getData());
        const auto numSamples = ref.getSizeInBytes() / sizeof (float);

        for (Index i = 0; i < numSamples; ++i)
            LoopBuffer::storeRelaxed (samples + i, 0.0f);

        isLoopBufferKnownClear = true;
        clearedLoopData = ref.getData();
        clearedLoopBytes = ref.getSizeInBytes();
    }

    // Done even when the zeros were already there, so a repeated clear still marks the buffer.
    ref.setTouched (true);
}

} // namespace PRT
