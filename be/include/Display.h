// The kit's own extension for a display (not a header of the platform):
// whether windows appear on one, offscreen pictures of a window, and the
// display's id of a window for tools and tests.
//
// X11 and cairo live in libbe_x11.so, beside libbe.so, which the kit loads
// with dlopen the first time it needs to draw: the first BWindow::Show
// where DISPLAY is set, be_display_open, or be_snapshot_window. A program
// that does none of these maps nothing of X11.
#ifndef _DISPLAY_H
#define _DISPLAY_H

#include <SupportDefs.h>

class BWindow;

// Whether windows shown from now on appear on a display: DISPLAY is set and
// the drawing library (libbe_x11.so, loaded with dlopen on the first call)
// opened it. A headless program that never asks and never shows a window
// maps nothing of X11.
bool be_display_open();

// Draws the window's views offscreen as the display would show them (frame
// excluded) into a PNG file, with or without a display. B_OK, or an error
// code with nothing written (B_NOT_SUPPORTED when the drawing library cannot
// be loaded, B_ERROR when the file cannot be written). The window must be
// locked by the caller or not yet running.
status_t be_snapshot_window(BWindow* window, const char* pngPath);

// The display's id of a shown window (its X11 Window), 0 while it has none:
// what tests hand to xwininfo/xdotool. Safe from any thread.
unsigned long be_native_window_id(BWindow* window);

#endif // _DISPLAY_H
