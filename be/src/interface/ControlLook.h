// How the kit's own controls look: a few colours and the rules for placing
// a line of text, shared by the controls' Draw hooks. Plain and legible,
// in the platform's grey; private to the kit.
#ifndef _BE_CONTROL_LOOK_H
#define _BE_CONTROL_LOOK_H

#include <View.h>

#include <algorithm>
#include <cmath>

class BMenu;

namespace BPrivate {

inline rgb_color shade(rgb_color color, int delta)
{
    auto channel = [delta](uint8 value) {
        int shifted = int(value) + delta;
        return uint8(shifted < 0 ? 0 : shifted > 255 ? 255 : shifted);
    };
    return make_color(channel(color.red), channel(color.green), channel(color.blue), color.alpha);
}

const rgb_color kDarkEdge = {152, 152, 152, 255};
const rgb_color kLightEdge = {255, 255, 255, 255};
const rgb_color kBarColor = {96, 112, 200, 255};
const rgb_color kTrackColor = {184, 184, 184, 255};
const rgb_color kDisabledText = {128, 128, 128, 255};

// The base line that centres one line of the view's font in rect.
inline float centred_base_line(const BView* view, BRect rect)
{
    BFont font;
    view->GetFont(&font);
    font_height height;
    font.GetHeight(&height);
    return std::floor(rect.top + (rect.Height() + 1.0f + height.ascent - height.descent) / 2.0f);
}

// Opens menu in a pop-up window whose left-top corner is at where (screen
// coordinates), on the display of the calling window. A click on one of
// its items invokes the item and closes the pop-up; a click elsewhere in
// it, or Escape, closes it.
void open_pop_up_menu(BMenu* menu, BPoint where);

} // namespace BPrivate

#endif // _BE_CONTROL_LOOK_H
