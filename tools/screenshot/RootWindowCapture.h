#pragma once

#include <cstdint>
#include <vector>

namespace screenshot
{
/** Reads an area of the X display's root window (what the screen shows, child
    windows of other programs and embedded windows included) as 0xAARRGGBB pixels,
    row by row. Uses the display named by DISPLAY. Returns false when there is no
    display or the area cannot be read. Any thread; opens its own connection.
*/
bool captureRootWindow (int x, int y, int width, int height, std::vector<std::uint32_t>& pixels);
} // namespace screenshot
