#pragma once

#include "runtime/PatcherInterface.h"
#include "runtime/Types.h"

#include <array>
#include <cstddef>

namespace PRT
{

/**
    The message tags and object ids of the effect patch. Each is the runtime's
    32-bit string hash of its text (see StringHasher), kept as a constant so that
    dispatch compares numbers only.
*/
namespace PatchTag
{
// Message names.
inline constexpr MessageTag setup = 401812605;
inline constexpr MessageTag valin = 631277446;  // sets an interface object's value
inline constexpr MessageTag format = 927111127; // sets a number box's format
inline constexpr MessageTag listout = 1102289776;
inline constexpr MessageTag listin = 1455678595; // list inlet of the record-state message box
inline constexpr MessageTag counter = 2991694716;
inline constexpr MessageTag valout = 3439507757;
inline constexpr MessageTag startupbang = 4052382741;

// Outgoing display messages: "index_1" .. "index_8" and "win_1" .. "win_8" are consecutive.
inline constexpr MessageTag index1 = 2108256196;
inline constexpr MessageTag win1 = 3736438990;

// Object ids.
inline constexpr ObjectId recordStateBox = 1431772340;  // "message_obj-39"
inline constexpr ObjectId clearToggle = 2071450710;     // "toggle_obj-106"
inline constexpr ObjectId buffClearToggle = 2071516304; // "toggle_obj-111"
inline constexpr ObjectId startupBang = 2475232406;     // "loadbang_obj-43"
inline constexpr ObjectId clearDisplayBox = 3292557869; // "number_obj-108"
inline constexpr ObjectId durationBox = 3292623460;     // "number_obj-110"
inline constexpr ObjectId mixTargetBox = 3292754664;    // "number_obj-136"
inline constexpr ObjectId mixNumberBox = 3292754667;    // "number_obj-139"
inline constexpr ObjectId fbcBox = 3409625298;          // "number_obj-17"
inline constexpr ObjectId modulationBox = 3409822097;   // "number_obj-49"
inline constexpr ObjectId fxMixBox = 3409887689;        // "number_obj-52"
inline constexpr ObjectId modRateBox = 3409953288;      // "number_obj-62"
inline constexpr ObjectId lockToggle = 3568510052;      // "toggle_obj-36"
} // namespace PatchTag

/** A tag with the text it stands for. */
struct PatchTagText
{
    MessageTag tag;
    const char* text;
};

/** Every tag the main patch knows, in ascending order of the tag. */
inline constexpr std::array<PatchTagText, 37> patchTagTexts{{
    {PatchTag::setup, "setup"},
    {PatchTag::valin, "valin"},
    {PatchTag::format, "format"},
    {PatchTag::listout, "listout"},
    {PatchTag::recordStateBox, "message_obj-39"},
    {PatchTag::listin, "listin"},
    {PatchTag::clearToggle, "toggle_obj-106"},
    {PatchTag::buffClearToggle, "toggle_obj-111"},
    {PatchTag::index1 + 0, "index_1"},
    {PatchTag::index1 + 1, "index_2"},
    {PatchTag::index1 + 2, "index_3"},
    {PatchTag::index1 + 3, "index_4"},
    {PatchTag::index1 + 4, "index_5"},
    {PatchTag::index1 + 5, "index_6"},
    {PatchTag::index1 + 6, "index_7"},
    {PatchTag::index1 + 7, "index_8"},
    {PatchTag::startupBang, "loadbang_obj-43"},
    {PatchTag::counter, "counter"},
    {PatchTag::clearDisplayBox, "number_obj-108"},
    {PatchTag::durationBox, "number_obj-110"},
    {PatchTag::mixTargetBox, "number_obj-136"},
    {PatchTag::mixNumberBox, "number_obj-139"},
    {PatchTag::fbcBox, "number_obj-17"},
    {PatchTag::modulationBox, "number_obj-49"},
    {PatchTag::fxMixBox, "number_obj-52"},
    {PatchTag::modRateBox, "number_obj-62"},
    {PatchTag::valout, "valout"},
    {PatchTag::lockToggle, "toggle_obj-36"},
    {PatchTag::win1 + 0, "win_1"},
    {PatchTag::win1 + 1, "win_2"},
    {PatchTag::win1 + 2, "win_3"},
    {PatchTag::win1 + 3, "win_4"},
    {PatchTag::win1 + 4, "win_5"},
    {PatchTag::win1 + 5, "win_6"},
    {PatchTag::win1 + 6, "win_7"},
    {PatchTag::win1 + 7, "win_8"},
    {PatchTag::startupbang, "startupbang"},
}};

/** The messages the patch declares that it sends, in declaration order; all are outports. */
inline constexpr std::array<MessageInfo, 17> patchMessageInfos{{
    {"counter", MessageInfo::outport},
    {"index_1", MessageInfo::outport},
    {"win_1", MessageInfo::outport},
    {"index_5", MessageInfo::outport},
    {"win_5", MessageInfo::outport},
    {"index_6", MessageInfo::outport},
    {"index_2", MessageInfo::outport},
    {"win_6", MessageInfo::outport},
    {"win_2", MessageInfo::outport},
    {"index_7", MessageInfo::outport},
    {"index_3", MessageInfo::outport},
    {"win_7", MessageInfo::outport},
    {"win_3", MessageInfo::outport},
    {"index_4", MessageInfo::outport},
    {"win_4", MessageInfo::outport},
    {"index_8", MessageInfo::outport},
    {"win_8", MessageInfo::outport},
}};

/** A display sampler's clock and the message its values go out as. */
struct DisplayClockMessage
{
    ClockId clockId;
    MessageTag tag;
};

inline constexpr std::size_t numDisplaySamplers = 16;

/**
    The clocks under which the sixteen display samplers post their values, in
    sampler order: the read positions of voices 1 to 8 ("index_1" .. "index_8"),
    then their window levels ("win_1" .. "win_8"). Each id is a 32-bit pattern
    read as a signed number.
*/
inline constexpr std::array<DisplayClockMessage, numDisplaySamplers> displayClockMessages{{
    {-873183085, PatchTag::index1 + 0},
    {2018930062, PatchTag::index1 + 1},
    {879365773, PatchTag::index1 + 2},
    {-2121464745, PatchTag::index1 + 3},
    {-2012747374, PatchTag::index1 + 4},
    {1142655633, PatchTag::index1 + 5},
    {3091344, PatchTag::index1 + 6},
    {-1136472945, PatchTag::index1 + 7},
    {1033938262, PatchTag::win1 + 0},
    {-368915887, PatchTag::win1 + 1},
    {-1508480176, PatchTag::win1 + 2},
    {1646922831, PatchTag::win1 + 3},
    {-105626027, PatchTag::win1 + 4},
    {-1245190316, PatchTag::win1 + 5},
    {1910212691, PatchTag::win1 + 6},
    {770648402, PatchTag::win1 + 7},
}};

} // namespace PRT
