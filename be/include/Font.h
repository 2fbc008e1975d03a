// BFont as plain data: family and style names, size, shear, rotation,
// spacing, encoding, face and flags. Nothing is rasterised.
//
// Text is measured with one fixed headless metric so that layouts that
// depend on text (menu items, menu bars, menu field dividers) come out the
// same on every machine: every character (UTF-8 code point) is half the
// font size wide, and a line is exactly the font size high (ascent 3/4 of
// it, descent 1/4, no leading).
#ifndef _FONT_H
#define _FONT_H

#include <SupportDefs.h>

#define B_FONT_FAMILY_LENGTH 63
#define B_FONT_STYLE_LENGTH 63
typedef char font_family[B_FONT_FAMILY_LENGTH + 1];
typedef char font_style[B_FONT_STYLE_LENGTH + 1];

// Masks of the properties that BView::SetFont copies.
enum {
    B_FONT_FAMILY_AND_STYLE = 0x00000001,
    B_FONT_SIZE = 0x00000002,
    B_FONT_SHEAR = 0x00000004,
    B_FONT_ROTATION = 0x00000008,
    B_FONT_SPACING = 0x00000010,
    B_FONT_ENCODING = 0x00000020,
    B_FONT_FACE = 0x00000040,
    B_FONT_FLAGS = 0x00000080,
    B_FONT_ALL = 0x000000FF
};

enum {
    B_CHAR_SPACING = 0,
    B_STRING_SPACING = 1,
    B_BITMAP_SPACING = 2,
    B_FIXED_SPACING = 3
};

enum {
    B_UNICODE_UTF8 = 0
};

enum {
    B_ITALIC_FACE = 0x0001,
    B_UNDERSCORE_FACE = 0x0002,
    B_NEGATIVE_FACE = 0x0004,
    B_OUTLINED_FACE = 0x0008,
    B_STRIKEOUT_FACE = 0x0010,
    B_BOLD_FACE = 0x0020,
    B_REGULAR_FACE = 0x0040
};

struct font_height {
    float ascent;
    float descent;
    float leading;
};

class BFont {
public:
    // The plain system font.
    BFont();
    BFont(const BFont& font) = default;
    BFont(const BFont* font);
    BFont& operator=(const BFont& font) = default;

    // Only the names are kept; any family and style are accepted.
    status_t SetFamilyAndStyle(const font_family family, const font_style style);
    void GetFamilyAndStyle(font_family* family, font_style* style) const;

    void SetSize(float size);
    void SetShear(float shear);
    void SetRotation(float rotation);
    void SetSpacing(uint8 spacing);
    void SetEncoding(uint8 encoding);
    void SetFace(uint16 face);
    void SetFlags(uint32 flags);

    float Size() const { return fSize; }
    float Shear() const { return fShear; }
    float Rotation() const { return fRotation; }
    uint8 Spacing() const { return fSpacing; }
    uint8 Encoding() const { return fEncoding; }
    uint16 Face() const { return fFace; }
    uint32 Flags() const { return fFlags; }

    // The headless metric described at the top of this file.
    float StringWidth(const char* string) const;
    void GetHeight(font_height* height) const;

    // Copies the properties named by mask from font.
    void CopyFrom(const BFont& font, uint32 mask);

    bool operator==(const BFont& other) const;
    bool operator!=(const BFont& other) const { return !(*this == other); }

    void PrintToStream() const;

private:
    font_family fFamily;
    font_style fStyle;
    float fSize;
    float fShear;
    float fRotation;
    uint8 fSpacing;
    uint8 fEncoding;
    uint16 fFace;
    uint32 fFlags;
};

// The system fonts. The plain font is 12 points, the bold font the same
// family in bold, the fixed font a monospaced family at 12 points.
extern const BFont* be_plain_font;
extern const BFont* be_bold_font;
extern const BFont* be_fixed_font;

#endif // _FONT_H
