// BFont as data, with the fixed headless metric described in Font.h.
#include <Font.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Copies at most capacity - 1 bytes and always terminates, so capacity must be at least 1. NULL
// becomes the empty string. The cut is by bytes, so a long UTF-8 name can end inside a character.
void CopyName(char* target, const char* source, size_t capacity)
{
    if (source == NULL)
        source = "";
    size_t length = std::min(std::strlen(source), capacity - 1);
    std::memcpy(target, source, length);
    target[length] = '\0';
}

// Width of one character in em: every code point of the headless metric is
// half an em wide.
const float kCharacterWidth = 0.5f;
// Share of the line height above and below the base line.
const float kAscent = 0.75f;
// Together with kAscent this makes 1, so a line is exactly as high as the font size.
const float kDescent = 0.25f;

const float kSystemFontSize = 12.0f;

// Size, shear, rotation, encoding and flags stay as the default constructor sets them, so the bold
// and fixed fonts are 12 points like the plain one.
BFont MakeFont(const char* family, const char* style, uint16 face, uint8 spacing)
{
    BFont font;
    font.SetFamilyAndStyle(family, style);
    font.SetFace(face);
    font.SetSpacing(spacing);
    return font;
}

const BFont sBoldFont = MakeFont("Sans", "Bold", B_BOLD_FACE, B_CHAR_SPACING);
const BFont sFixedFont = MakeFont("Mono", "Regular", B_REGULAR_FACE, B_FIXED_SPACING);
const BFont sPlainFont;

} // namespace

const BFont* be_plain_font = &sPlainFont;
const BFont* be_bold_font = &sBoldFont;
const BFont* be_fixed_font = &sFixedFont;

BFont::BFont()
    : fSize(kSystemFontSize),
      fShear(90.0f),
      fRotation(0.0f),
      fSpacing(B_CHAR_SPACING),
      fEncoding(B_UNICODE_UTF8),
      fFace(B_REGULAR_FACE),
      fFlags(0)
{
    CopyName(fFamily, "Sans", sizeof(fFamily));
    CopyName(fStyle, "Regular", sizeof(fStyle));
}

// Delegates first, so a NULL font leaves the complete set of defaults.
BFont::BFont(const BFont* font) : BFont()
{
    if (font != NULL)
        *this = *font;
}

// NULL keeps the current family or style. Names are stored without a check that such a font
// exists, so the result is B_OK whatever is passed.
status_t BFont::SetFamilyAndStyle(const font_family family, const font_style style)
{
    if (family != NULL)
        CopyName(fFamily, family, sizeof(fFamily));
    if (style != NULL)
        CopyName(fStyle, style, sizeof(fStyle));
    return B_OK;
}

void BFont::GetFamilyAndStyle(font_family* family, font_style* style) const
{
    if (family != NULL)
        CopyName(*family, fFamily, sizeof(font_family));
    if (style != NULL)
        CopyName(*style, fStyle, sizeof(font_style));
}

void BFont::SetSize(float size)
{
    // The platform accepts sizes from 1 to 10000 points.
    if (size < 1.0f)
        size = 1.0f;
    if (size > 10000.0f)
        size = 10000.0f;
    fSize = size;
}

// Held between 45 and 135 degrees, either side of the default 90: 30 becomes 45 and 150 becomes
// 135.
void BFont::SetShear(float shear)
{
    if (shear < 45.0f)
        shear = 45.0f;
    if (shear > 135.0f)
        shear = 135.0f;
    fShear = shear;
}

void BFont::SetRotation(float rotation)
{
    fRotation = rotation;
}

void BFont::SetSpacing(uint8 spacing)
{
    fSpacing = spacing;
}

void BFont::SetEncoding(uint8 encoding)
{
    fEncoding = encoding;
}

void BFont::SetFace(uint16 face)
{
    fFace = face;
}

void BFont::SetFlags(uint32 flags)
{
    fFlags = flags;
}

// Counts code points, not bytes, and gives each the same width. At 12 points "añb" is four bytes
// but three characters, so 3 * 0.5 * 12 = 18. NULL and the empty string are 0 wide.
float BFont::StringWidth(const char* string) const
{
    if (string == NULL)
        return 0.0f;
    int32 characters = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(string); *c != '\0';
         c++) {
        // Continuation bytes of UTF-8 (10xxxxxx) do not start a character.
        if ((*c & 0xC0) != 0x80)
            characters++;
    }
    return characters * kCharacterWidth * fSize;
}

// At 12 points the ascent is 9 and the descent 3. Menu item heights and centred base lines are
// worked out from these figures.
void BFont::GetHeight(font_height* height) const
{
    if (height == NULL)
        return;
    height->ascent = kAscent * fSize;
    height->descent = kDescent * fSize;
    height->leading = 0.0f;
}

// Takes over just the attributes whose bits are set in mask; the others keep their values. Family
// and style share one bit and so travel together.
void BFont::CopyFrom(const BFont& font, uint32 mask)
{
    if ((mask & B_FONT_FAMILY_AND_STYLE) != 0) {
        CopyName(fFamily, font.fFamily, sizeof(fFamily));
        CopyName(fStyle, font.fStyle, sizeof(fStyle));
    }
    if ((mask & B_FONT_SIZE) != 0)
        fSize = font.fSize;
    if ((mask & B_FONT_SHEAR) != 0)
        fShear = font.fShear;
    if ((mask & B_FONT_ROTATION) != 0)
        fRotation = font.fRotation;
    if ((mask & B_FONT_SPACING) != 0)
        fSpacing = font.fSpacing;
    if ((mask & B_FONT_ENCODING) != 0)
        fEncoding = font.fEncoding;
    if ((mask & B_FONT_FACE) != 0)
        fFace = font.fFace;
    if ((mask & B_FONT_FLAGS) != 0)
        fFlags = font.fFlags;
}

// Compares every attribute, names by their text and case, floats exactly: sizes 12 and 12.001 make
// different fonts.
bool BFont::operator==(const BFont& other) const
{
    return std::strcmp(fFamily, other.fFamily) == 0 && std::strcmp(fStyle, other.fStyle) == 0
        && fSize == other.fSize && fShear == other.fShear && fRotation == other.fRotation
        && fSpacing == other.fSpacing && fEncoding == other.fEncoding && fFace == other.fFace
        && fFlags == other.fFlags;
}

void BFont::PrintToStream() const
{
    std::printf("BFont(%s %s, %.1f points)\n", fFamily, fStyle, fSize);
}
