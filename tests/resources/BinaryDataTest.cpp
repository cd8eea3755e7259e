/*
 * Pins the resources compiled into BinaryData: their names, file names, sizes and lookups, and
 * what the font and the images contain. The resources table holds the expected values, and the
 * lookup tests compare BinaryData's arrays and functions with it. The image tests fetch an SVG by
 * name through parseImage and probe its outline with bounds and single points instead of comparing
 * pixels. A changed image or font therefore needs its expected sizes, bounds or points here looked
 * at again.
 */
#include <BinaryData.h>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace
{
// The name hash that getNamedResource looks names up by: each byte taken as a
// signed 8-bit value, hash = 31 * hash + byte, wrapping in 32 bits.
std::uint32_t nameHash (const char* name)
{
    // For "ab" this gives 97, then 31 * 97 + 98 = 3105. A byte of 0xff would count as -1: after
    // "a" it gives 3007 - 1 = 3006.
    std::uint32_t hash = 0;

    for (auto* c = name; *c != 0; ++c)
        hash = 31u * hash + (std::uint32_t) (std::int32_t) (signed char) *c;

    return hash;
}

// What is expected of one resource. The data pointer is BinaryData's own array, not a copy, and
// numBytes leaves out the zero byte that follows the data.
struct Resource
{
    const char* name;
    const char* fileName;
    const char* data;
    int numBytes;
    std::uint32_t hash;
};

// The order matters: the table test compares entry i with entry i of BinaryData's lists. The image
// sizes are written out, so a changed image fails the lookup test until its number is updated,
// while the font's size is taken from BinaryData itself.
const Resource resources[] = {
    {"FuturaMedium_ttf", "FuturaMedium.ttf", BinaryData::FuturaMedium_ttf, BinaryData::FuturaMedium_ttfSize, 0xFE9D895B},
    {"highpass_svg", "highpass.svg", BinaryData::highpass_svg, 624, 0xFFD0FCD8},
    {"toggle_off_svg", "toggle_off.svg", BinaryData::toggle_off_svg, 713, 0x820419A9},
    {"toggle_on_svg", "toggle_on.svg", BinaryData::toggle_on_svg, 714, 0x88C08F4F},
    {"recycling_svg", "recycling.svg", BinaryData::recycling_svg, 2546, 0xE8085C35},
};

// Goes through the named lookup, which fills in numBytes before the data is parsed. The result is
// null if no drawable can be made of the data, so callers assert on it before using it.
std::unique_ptr<juce::Drawable> parseImage (const char* name)
{
    int numBytes = 0;
    const auto* data = BinaryData::getNamedResource (name, numBytes);
    return juce::Drawable::createFromImageData (data, (size_t) numBytes);
}
} // namespace

TEST (BinaryDataTest, TablesListTheFiveResourcesInOrderWithTheirFileNames)
{
    // Has to be an ASSERT: with a longer list the loop below would index past the end of
    // resources.
    ASSERT_EQ (BinaryData::namedResourceListSize, 5);

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        SCOPED_TRACE (resources[i].name);
        EXPECT_STREQ (BinaryData::namedResourceList[i], resources[i].name);
        EXPECT_STREQ (BinaryData::originalFilenames[i], resources[i].fileName);
    }
}

TEST (BinaryDataTest, NamedLookupFindsEachResourceByItsNameHash)
{
    for (const auto& r : resources)
    {
        SCOPED_TRACE (r.name);
        EXPECT_EQ (nameHash (r.name), r.hash);

        // Starts at -1, a size no resource has, so the check below also proves that the lookup
        // wrote the size.
        int numBytes = -1;
        // Compares addresses, not text: the lookup must hand out the very array that BinaryData
        // declares.
        EXPECT_EQ (BinaryData::getNamedResource (r.name, numBytes), r.data);
        EXPECT_EQ (numBytes, r.numBytes);
    }
}

TEST (BinaryDataTest, EveryResourceIsFollowedByAZeroByte)
{
    for (const auto& r : resources)
    {
        SCOPED_TRACE (r.name);
        // Reads one byte past the resource's stated size, which is exactly where the terminator
        // has to be.
        EXPECT_EQ (r.data[r.numBytes], 0);
    }

    // So an image can be read as one zero-terminated string of its full length.
    EXPECT_EQ (std::strlen (BinaryData::recycling_svg), 2546u);
}

TEST (BinaryDataTest, NamedLookupOfAnUnknownEmptyOrNullNameAnswersNullAndSizeZero)
{
    // The first two are near misses: the right name in the wrong case, and the file name with its
    // dot where the resource name has an underscore.
    for (const auto* name : {"RECYCLING_SVG", "recycling.svg", "", static_cast<const char*> (nullptr)})
    {
        SCOPED_TRACE (name == nullptr ? "null" : name);
        // Not 0 at the start, so that a lookup which leaves the size untouched on failure is
        // noticed.
        int numBytes = -1;
        EXPECT_EQ (BinaryData::getNamedResource (name, numBytes), nullptr);
        EXPECT_EQ (numBytes, 0);
    }
}

TEST (BinaryDataTest, FileNameLookupTakesResourceNamesOnlyAndAnswersNullForANullName)
{
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("toggle_on_svg"), "toggle_on.svg");
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("FuturaMedium_ttf"), "FuturaMedium.ttf");
    // The lookup goes one way only: a file name is not accepted in place of the resource name it
    // belongs to.
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename ("toggle_on.svg"), nullptr);
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (""), nullptr);
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (nullptr), nullptr);
}

TEST (BinaryDataTest, TheFontIsATrueTypeFileThatGivesATypefaceWithOutlines)
{
    // The bytes 00 01 00 00 are the version tag that opens a font file with TrueType outlines.
    const auto* bytes = reinterpret_cast<const unsigned char*> (BinaryData::FuturaMedium_ttf);
    EXPECT_EQ (bytes[0], 0x00);
    EXPECT_EQ (bytes[1], 0x01);
    EXPECT_EQ (bytes[2], 0x00);
    EXPECT_EQ (bytes[3], 0x00);

    const auto typeface = juce::Typeface::createSystemTypefaceFor (BinaryData::FuturaMedium_ttf,
                                                                   (size_t) BinaryData::FuturaMedium_ttfSize);
    ASSERT_NE (typeface, nullptr);

    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    // Six characters must give six glyphs, one for each, so that the indices used below match
    // positions in the text.
    typeface->getGlyphPositions ("v1.0 %", glyphs, offsets);
    ASSERT_EQ (glyphs.size(), 6);

    // These are the glyphs of v, 1, 0 and %. The space at index 4 is left out because it has no
    // outline to find.
    for (const auto glyph : {glyphs[0], glyphs[1], glyphs[3], glyphs[5]})
    {
        juce::Path outline;
        EXPECT_TRUE (typeface->getOutlineForGlyph (glyph, outline));
        EXPECT_FALSE (outline.isEmpty());
    }
}

TEST (BinaryDataTest, ToggleImagesAreStrokedTracksWithTheKnobAtEitherEnd)
{
    const auto off = parseImage ("toggle_off_svg");
    const auto on = parseImage ("toggle_on_svg");
    ASSERT_NE (off, nullptr);
    ASSERT_NE (on, nullptr);

    // The outline of a 20 x 10 track at (2, 7) stroked 1.2 wide.
    for (const auto* image : {off.get(), on.get()})
    {
        // Half the stroke, 0.6, lies outside the track on each side: x is 2 - 0.6 = 1.4, y is 7 -
        // 0.6 = 6.4, and the size grows by 1.2 to 21.2 x 11.2.
        const auto bounds = image->getOutlineAsPath().getBounds();
        EXPECT_NEAR (bounds.getX(), 1.4f, 0.01f);
        EXPECT_NEAR (bounds.getY(), 6.4f, 0.01f);
        EXPECT_NEAR (bounds.getWidth(), 21.2f, 0.01f);
        EXPECT_NEAR (bounds.getHeight(), 11.2f, 0.01f);
    }

    // The knob's outer half lies on the track's rounded end; its inner half, here
    // 30 degrees above the horizontal, tells on from off.
    const juce::Point<float> leftKnob{7.0f + 4.33f, 12.0f - 2.5f};
    // The knob's radius is 5, so 30 degrees gives offsets of 4.33 and 2.5 from its centre at (7,
    // 12) or (17, 12). On the horizontal both circles would meet at (12, 12) and tell nothing
    // apart. Here the left point is about 6.2 from the right centre, beyond the stroke's outer
    // edge at 5.6, and the mirrored point likewise.
    const juce::Point<float> rightKnob{17.0f - 4.33f, 12.0f - 2.5f};
    EXPECT_TRUE (off->getOutlineAsPath().contains (leftKnob));
    EXPECT_FALSE (off->getOutlineAsPath().contains (rightKnob));
    EXPECT_TRUE (on->getOutlineAsPath().contains (rightKnob));
    EXPECT_FALSE (on->getOutlineAsPath().contains (leftKnob));
    // Strokes only: the inside of the knob stays empty.
    EXPECT_FALSE (off->getOutlineAsPath().contains ({7.0f, 12.0f}));
}

TEST (BinaryDataTest, RecyclingImageIsARingAroundThreeArrows)
{
    const auto image = parseImage ("recycling_svg");
    ASSERT_NE (image, nullptr);
    const auto outline = image->getOutlineAsPath();

    const auto bounds = outline.getBounds();
    // A centre at 256 and a height of 512 put the top edge at y = 0. The first two points below
    // are thus 246 and 196 above the centre, on either side of the ring's inner edge.
    EXPECT_NEAR (bounds.getCentreX(), 256.0f, 1.0f);
    EXPECT_NEAR (bounds.getCentreY(), 256.0f, 1.0f);
    EXPECT_NEAR (bounds.getHeight(), 512.0f, 1.0f);

    EXPECT_TRUE (outline.contains ({256.0f, 10.0f}));          // in the ring
    EXPECT_FALSE (outline.contains ({256.0f, 60.0f}));         // between the ring and the arrows
    EXPECT_FALSE (outline.contains ({256.0f, 268.0f}));        // the middle of the triangle
    EXPECT_TRUE (outline.contains ({216.0f, 268.0f + 90.0f})); // the bottom arrow's band
}

TEST (BinaryDataTest, HighPassImageIsABandRisingFromLowerLeftToUpperRight)
{
    const auto image = parseImage ("highpass_svg");
    ASSERT_NE (image, nullptr);
    const auto outline = image->getOutlineAsPath();

    const auto bounds = outline.getBounds();
    EXPECT_NEAR (bounds.getX(), 24.0f, 0.5f);
    EXPECT_NEAR (bounds.getRight(), 231.0f, 0.5f);
    EXPECT_NEAR (bounds.getY(), 64.0f, 0.5f);
    EXPECT_NEAR (bounds.getBottom(), 193.0f, 0.5f);

    // y grows downwards, so 184 is near the bottom and 73 near the top. The four points lie inside
    // the bounds checked above, which a mirrored image would share; only the two filled and two
    // empty corners show which way the band rises.
    EXPECT_TRUE (outline.contains ({30.0f, 184.0f}));
    EXPECT_TRUE (outline.contains ({200.0f, 73.0f}));
    EXPECT_FALSE (outline.contains ({200.0f, 184.0f}));
    EXPECT_FALSE (outline.contains ({30.0f, 73.0f}));
}
