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

// Colour spaces with their published values; only the names are used here,
// since no pixels are kept.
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
