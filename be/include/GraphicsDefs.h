// Colours and colour spaces, as plain data.
#ifndef _GRAPHICS_DEFS_H
#define _GRAPHICS_DEFS_H

#include <SupportDefs.h>

struct rgb_color {
    uint8 red;
    uint8 green;
    uint8 blue;
    uint8 alpha;

    rgb_color& set_to(uint8 r, uint8 g, uint8 b, uint8 a = 255)
    {
        red = r;
        green = g;
        blue = b;
        alpha = a;
        return *this;
    }

    bool operator==(const rgb_color& other) const
    {
        return red == other.red && green == other.green && blue == other.blue
            && alpha == other.alpha;
    }

    bool operator!=(const rgb_color& other) const { return !(*this == other); }
};

inline rgb_color make_color(uint8 red, uint8 green, uint8 blue, uint8 alpha = 255)
{
    rgb_color color = {red, green, blue, alpha};
    return color;
}

extern const rgb_color B_TRANSPARENT_COLOR;

// An 8 by 8 pattern of high (1) and low (0) colour bits. Drawing calls take
// one; the kit draws B_SOLID_HIGH and B_SOLID_LOW as they are and any other
// pattern as an even mix of the two colours.
struct pattern {
    uint8 data[8];
};

extern const pattern B_SOLID_HIGH;
extern const pattern B_SOLID_LOW;
extern const pattern B_MIXED_COLORS;

// Drawing modes, with the platform's values. B_OP_ALPHA blends by the high
// colour's alpha; every other mode draws colours opaque, as B_OP_COPY does.
enum drawing_mode {
    B_OP_COPY = 0,
    B_OP_OVER = 1,
    B_OP_ERASE = 2,
    B_OP_INVERT = 3,
    B_OP_ADD = 4,
    B_OP_SUBTRACT = 5,
    B_OP_BLEND = 6,
    B_OP_MIN = 7,
    B_OP_MAX = 8,
    B_OP_SELECT = 9,
    B_OP_ALPHA = 10
};

// Colour spaces with their published values. Bitmaps keep pixels for
// B_RGB32 and B_RGBA32 (blue, green, red, alpha in memory); the others are
// names only.
enum color_space {
    B_NO_COLOR_SPACE = 0x0000,
    B_RGB32 = 0x0008,
    B_RGBA32 = 0x2008,
    B_RGB24 = 0x0003,
    B_RGB16 = 0x0005,
    B_RGB15 = 0x0010,
    B_CMAP8 = 0x0004,
    B_GRAY8 = 0x0002,
    B_GRAY1 = 0x0001
};

#endif // _GRAPHICS_DEFS_H
