// The X11 side of the drawing library; see X11Display.cpp.
#ifndef _BE_X11_DISPLAY_H
#define _BE_X11_DISPLAY_H

#include "../DisplaySeam.h"

namespace BPrivate {

bool open_x11_display();
DisplayWindow* new_x11_window(const BMessenger& target, BRect frame, const char* title, bool popUp);

} // namespace BPrivate

#endif // _BE_X11_DISPLAY_H
