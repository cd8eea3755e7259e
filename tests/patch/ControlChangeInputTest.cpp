/*
 * Checks which three-byte MIDI messages an input lets through and how it scales the value it takes
 * in. The filters are plain fields, set before accepts is asked; receive returns the scaled value
 * and leaves the raw one in lastValue.
 */
#include "patch/ControlChangeInput.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

using namespace PRT;

TEST (ControlChangeInputTest, AcceptsOnlyControlChangesThatPassBothFilters)
{
    struct Case
    {
        int channelFilter;
        int controllerFilter;
        std::array<std::uint8_t, 3> message;
        bool accepted;
    };

    // A filter of -1 lets any number pass, whereas 0 is a controller number of its own: controller
    // 1 fails it.
    const Case cases[] = {
        {-1, 0, {0xB0, 0, 5}, true},
        {-1, 0, {0xBF, 0, 5}, true},
        {-1, 0, {0xB0, 1, 5}, false},
        {-1, -1, {0xB4, 99, 5}, true},
        {3, -1, {0xB2, 10, 5}, true}, // channels count from 1
        {3, -1, {0xB3, 10, 5}, false},
        {16, 7, {0xBF, 7, 5}, true},
        {-1, -1, {0xAF, 0, 5}, false}, // polyphonic pressure
        {-1, -1, {0xC0, 0, 5}, false}, // program change
        {-1, -1, {0x30, 0, 5}, false}, // no status byte
    };

    for (const auto& c : cases)
    {
        ControlChangeInput input;
        input.channelFilter = c.channelFilter;
        input.controllerFilter = c.controllerFilter;
        EXPECT_EQ (input.accepts (c.message.data()), c.accepted) << std::hex << int (c.message[0]) << " " << std::dec << int (c.message[1]);
    }
}

TEST (ControlChangeInputTest, KeepsTheValueAndScalesItJustBelowOne)
{
    ControlChangeInput input;
    EXPECT_EQ (input.controllerFilter, 0);
    EXPECT_EQ (input.channelFilter, ControlChangeInput::anyFilter);

    // The result for 127 lies about 4e-12 below 1, and the tolerance of 1e-15 is tight enough to
    // tell it from 1.
    EXPECT_NEAR (input.receive (127), 0.999999999996, 1e-15);
    EXPECT_LT (input.normalisedValue, 1.0);
    EXPECT_EQ (input.lastValue, 127.0);
    EXPECT_EQ (input.receive (0), 0.0);
}
