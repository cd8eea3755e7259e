// Kept apart from the JUCE sources: Xlib's headers define macros (None, Bool,
// Status...) that clash with JUCE names.
#include "tools/screenshot/RootWindowCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace screenshot
{
namespace
{
/** Scales a masked channel of a pixel to 8 bits. */
std::uint32_t channel (unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;

    auto shift = 0;
    while (((mask >> shift) & 1UL) == 0)
        ++shift;

    const auto maximum = mask >> shift;
    const auto value = (pixel & mask) >> shift;
    return (std::uint32_t) ((value * 255UL + maximum / 2) / maximum);
}
} // namespace

bool captureRootWindow (int x, int y, int width, int height, std::vector<std::uint32_t>& pixels)
{
    if (width <= 0 || height <= 0)
        return false;

    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    // Let the server finish every drawing request made so far.
    XSync (display, False);

    auto* image = XGetImage (display, DefaultRootWindow (display), x, y, (unsigned int) width, (unsigned int) height,
                             AllPlanes, ZPixmap);
    const auto captured = image != nullptr;

    if (captured)
    {
        pixels.resize ((size_t) width * (size_t) height);

        for (int row = 0; row < height; ++row)
        {
            for (int column = 0; column < width; ++column)
            {
                const auto pixel = XGetPixel (image, column, row);
                pixels[(size_t) row * (size_t) width + (size_t) column] =
                    0xFF000000u | (channel (pixel, image->red_mask) << 16) | (channel (pixel, image->green_mask) << 8) | channel (pixel, image->blue_mask);
            }
        }

        XDestroyImage (image);
    }

    XCloseDisplay (display);
    return captured;
}
} // namespace screenshot
