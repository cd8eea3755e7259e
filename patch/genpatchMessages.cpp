/*
 * Feeds the engine's number, list and bang messages and its clock events into the patch. Each
 * handler stamps the time first and acts on the objects it knows; the message handlers then pass
 * the same arguments on to the subpatchers. Numbers for a box or toggle go through receiveValue,
 * and from there into the shared parameter path of applyParameterValue or straight to an effect
 * that leaves the parameter alone. The record state box only stores what it receives, until a bang
 * or the startup clock outputs it. initializeMessageObjects has to run before lists arrive, since
 * it reserves the room they are copied into.
 */
#include "patch/genpatch.h"

#include "runtime/EngineInterface.h"

#include <algorithm>
#include <cmath>

namespace PRT
{

namespace
{
// Both comparisons are false for NaN, so NaN comes back unchanged; callers have to stop it
// earlier.
double clampTo (double value, double low, double high) noexcept
{
    return value < low ? low : (value > high ? high : value);
}

// Runs at compile time. The strict comparison also rejects two equal tags, of which the search
// could only ever find one.
constexpr bool isSortedByTag() noexcept
{
    for (std::size_t i = 1; i < patchTagTexts.size(); ++i)
        if (!(patchTagTexts[i - 1].tag < patchTagTexts[i].tag))
            return false;

    return true;
}

static_assert (isSortedByTag(), "resolveTag searches the tag table by halving");

bool isRecordStateBoxMessage (MessageTag tag, ObjectId objectId) noexcept
{
    return tag == PatchTag::listin && objectId == PatchTag::recordStateBox;
}
} // namespace

//==============================================================================
void genpatch::initializeMessageObjects()
{
    // Room for a whole list up front: the box takes lists where the engine
    // delivers events, on the audio thread.
    recordStateBox.reserve (recordStateBoxCapacity);
    // A bang that comes before any message then outputs 0, which setRecordState takes as unlocked.
    recordStateBox.length = 1;
    recordStateBox[0] = 0.0;

    for (auto* box : {&fbcBox, &modulationBox, &fxMixBox, &modRateBox, &durationBox, &clearDisplayBox})
        *box = {};

    buffClearToggle = 0;
    displaySamplerValues.fill (0.0);
    initializeControlChangeInputs();
}

//==============================================================================
const char* genpatch::resolveTag (MessageTag tag) const
{
    if (tag == 0)
        return "";

    // Gives the first entry whose tag is not below the wanted one, which may be a larger tag or
    // the end; hence the two checks that follow.
    const auto known = std::lower_bound (patchTagTexts.begin(), patchTagTexts.end(), tag,
                                         [] (const PatchTagText& entry, MessageTag t)
                                         { return entry.tag < t; });

    if (known != patchTagTexts.end() && known->tag == tag)
        return known->text;

    for (const auto* subpatcher : subpatchers)
        if (const char* text = subpatcher->resolveTag (tag); text != nullptr)
            return text;

    return "";
}

MessageIndex genpatch::getNumMessages() const
{
    return patchMessageInfos.size();
}

const MessageInfo* genpatch::getMessageInfo (MessageIndex index) const
{
    // An index past the end gives the shared null entry, so callers always get a pointer they can
    // read.
    return index < patchMessageInfos.size() ? &patchMessageInfos[index] : &NullMessageInfo;
}

//==============================================================================
NumberBox* genpatch::findNumberBox (ObjectId objectId) noexcept
{
    // A null result means the object is not a number box. receiveValue uses that to decide where
    // NaN is refused, and processNumMessage to ignore a format for other objects, so a new box
    // needs an entry here as well as a case in receiveValue.
    switch (objectId)
    {
        case PatchTag::mixNumberBox:
            return &mixNumberBox;
        case PatchTag::mixTargetBox:
            return &mixTargetBox;
        case PatchTag::fbcBox:
            return &fbcBox;
        case PatchTag::modulationBox:
            return &modulationBox;
        case PatchTag::fxMixBox:
            return &fxMixBox;
        case PatchTag::modRateBox:
            return &modRateBox;
        case PatchTag::durationBox:
            return &durationBox;
        case PatchTag::clearDisplayBox:
            return &clearDisplayBox;
        default:
            return nullptr;
    }
}

void genpatch::setParameterFromBox (NumberBox& box, ParameterIndex index, double payload) noexcept
{
    // The box limits to the parameter's range and formats; the value it passes
    // on goes through the same limit and format again before the set path.
    const auto& parameter = patchParameters[index];
    box.value = box.applyFormat (clampTo (payload, parameter.min, parameter.max));
    const double v = box.applyFormat (clampTo (box.value, parameter.min, parameter.max));

    // Whichever case runs, the value ends in applyParameterValue with this same index; the three
    // named setters only wrap that call.
    switch (index)
    {
        case PatchParameterIndex::fbc:
            param_11_value_set (v);
            break;
        case PatchParameterIndex::modulation:
            param_10_value_set (v);
            break;
        case PatchParameterIndex::fxMix:
            param_05_value_set (v);
            break;
        default:
            applyParameterValue (index, v);
            break;
    }
}

void genpatch::receiveValue (ObjectId objectId, double payload) noexcept
{
    // A number box takes numbers only: a value that is not one would reach the
    // dry/wet ramp (silencing the output) or sit in a box for its next format.
    if (std::isnan (payload) && findNumberBox (objectId) != nullptr)
        return;

    switch (objectId)
    {
        case PatchTag::mixNumberBox:
            // Moves the dry/wet ramp; the "mix" parameter keeps its value.
            numberobj_04_value_set (payload);
            break;

        case PatchTag::mixTargetBox:
            // The payload is the ramp target itself here, neither limited nor divided by
            // mixDivisor as in numberobj_04_value_set, and mixNumberBox keeps its value.
            mixTargetBox.value = mixTargetBox.applyFormat (payload);
            linetilde_02_segments_set (patchlist1 (mixTargetBox.applyFormat (mixTargetBox.value)));
            break;

        case PatchTag::fbcBox:
            setParameterFromBox (fbcBox, PatchParameterIndex::fbc, payload);
            break;

        case PatchTag::modulationBox:
            setParameterFromBox (modulationBox, PatchParameterIndex::modulation, payload);
            break;

        case PatchTag::fxMixBox:
            setParameterFromBox (fxMixBox, PatchParameterIndex::fxMix, payload);
            break;

        case PatchTag::modRateBox:
            setParameterFromBox (modRateBox, PatchParameterIndex::modRate, payload);
            break;

        case PatchTag::durationBox:
            setParameterFromBox (durationBox, PatchParameterIndex::duration, payload);
            break;

        case PatchTag::clearDisplayBox:
            clearDisplayBox.value = clearDisplayBox.applyFormat (payload);
            break;

        case PatchTag::clearToggle:
            // Clears like "buff_clear", whatever the value; the parameter keeps its value.
            clearLoopBuffer();
            break;

        case PatchTag::buffClearToggle:
            // Any non-zero payload counts as on, so -0.3 gives 1. A 0 goes down the same path and
            // clears too, because runValueChain ignores the value of this parameter.
            buffClearToggle = payload != 0.0 ? 1.0 : 0.0;
            applyParameterValue (PatchParameterIndex::buffClear, buffClearToggle);
            break;

        case PatchTag::lockToggle:
            // Sets the record state like "buff_lock"; the parameter keeps its value.
            setRecordState (payload);
            break;

        default:
            break;
    }
}

//==============================================================================
void genpatch::processNumMessage (MessageTag tag, ObjectId objectId, MillisecondTime time, number payload)
{
    stampTime (time);

    if (tag == PatchTag::valin)
    {
        receiveValue (objectId, payload);
    }
    else if (tag == PatchTag::format)
    {
        if (auto* box = findNumberBox (objectId))
            box->setFormat (payload);
    }
    else if (isRecordStateBoxMessage (tag, objectId))
    {
        // Replaces whatever list was held; the record state does not change until a bang outputs
        // the box.
        recordStateBox.length = 1;
        recordStateBox[0] = payload;
    }

    for (auto* subpatcher : subpatchers)
        subpatcher->processNumMessage (tag, objectId, time, payload);
}

void genpatch::processListMessage (MessageTag tag, ObjectId objectId, MillisecondTime time, const list& payload)
{
    stampTime (time);

    if (isRecordStateBoxMessage (tag, objectId))
    {
        // Within the reserved room, so that taking a list never allocates; a
        // longer list keeps its leading values (only the first is ever output).
        const std::size_t n = std::min (payload.size(), recordStateBoxCapacity);
        // An empty payload leaves the box empty, and a later bang then leaves the record state as
        // it was.
        recordStateBox.length = n;

        for (std::size_t i = 0; i < n; ++i)
            recordStateBox[i] = payload[i];
    }

    for (auto* subpatcher : subpatchers)
        subpatcher->processListMessage (tag, objectId, time, payload);
}

void genpatch::processBangMessage (MessageTag tag, ObjectId objectId, MillisecondTime time)
{
    stampTime (time);

    // A bang to the box arrives under the same listin tag as its numbers and lists.
    if ((tag == PatchTag::startupbang && objectId == PatchTag::startupBang) || isRecordStateBoxMessage (tag, objectId))
        outputRecordStateBox();

    for (auto* subpatcher : subpatchers)
        subpatcher->processBangMessage (tag, objectId, time);
}

//==============================================================================
void genpatch::processClockEvent (MillisecondTime time, ClockId clockId, bool, ParameterValue value)
{
    stampTime (time);

    for (std::size_t s = 0; s < numDisplaySamplers; ++s)
    {
        if (displayClockMessages[s].clockId == clockId)
        {
            // Kept even without an engine, so the stored value does not depend on the message
            // being sent.
            displaySamplerValues[s] = value;

            if (engine != nullptr)
                engine->sendNumMessage (displayClockMessages[s].tag, 0, value, currentTime);

            // The first match ends the handling, so a sampler's clock id must differ from
            // startupClockId, or the startup output would never run.
            return;
        }
    }

    if (clockId == startupClockId)
        outputRecordStateBox();
}

} // namespace PRT
