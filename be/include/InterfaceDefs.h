// Constants of the interface kit, with the platform's published values:
// resizing modes, view flags, window types and flags, workspaces, borders,
// orientations and alignments. Nothing here draws or talks to a display.
#ifndef _INTERFACE_DEFS_H
#define _INTERFACE_DEFS_H

#include <GraphicsDefs.h>
#include <SupportDefs.h>

// Resizing modes. Each half of the mode names which edge of the parent a
// child's edges follow when the parent is resized: the top nibble pair is
// vertical (top edge, bottom edge), the low pair horizontal (left, right).
enum {
    _VIEW_TOP_ = 1,
    _VIEW_LEFT_ = 2,
    _VIEW_BOTTOM_ = 3,
    _VIEW_RIGHT_ = 4,
    _VIEW_CENTER_ = 5
};

#define _rule_(top, left, bottom, right) \
    (((top) << 12) | ((left) << 8) | ((bottom) << 4) | (right))

#define B_FOLLOW_NONE 0
#define B_FOLLOW_ALL_SIDES _rule_(_VIEW_TOP_, _VIEW_LEFT_, _VIEW_BOTTOM_, _VIEW_RIGHT_)
#define B_FOLLOW_ALL B_FOLLOW_ALL_SIDES

#define B_FOLLOW_LEFT _rule_(0, _VIEW_LEFT_, 0, _VIEW_LEFT_)
#define B_FOLLOW_RIGHT _rule_(0, _VIEW_RIGHT_, 0, _VIEW_RIGHT_)
#define B_FOLLOW_LEFT_RIGHT _rule_(0, _VIEW_LEFT_, 0, _VIEW_RIGHT_)
#define B_FOLLOW_H_CENTER _rule_(0, _VIEW_CENTER_, 0, _VIEW_CENTER_)

#define B_FOLLOW_TOP _rule_(_VIEW_TOP_, 0, _VIEW_TOP_, 0)
#define B_FOLLOW_BOTTOM _rule_(_VIEW_BOTTOM_, 0, _VIEW_BOTTOM_, 0)
#define B_FOLLOW_TOP_BOTTOM _rule_(_VIEW_TOP_, 0, _VIEW_BOTTOM_, 0)
#define B_FOLLOW_V_CENTER _rule_(_VIEW_CENTER_, 0, _VIEW_CENTER_, 0)

// View flags.
enum {
    B_FULL_UPDATE_ON_RESIZE = 0x80000000U,
    B_WILL_DRAW = 0x20000000U,
    B_PULSE_NEEDED = 0x10000000U,
    B_NAVIGABLE_JUMP = 0x08000000U,
    B_FRAME_EVENTS = 0x04000000U,
    B_NAVIGABLE = 0x02000000U,
    B_SUBPIXEL_PRECISE = 0x01000000U,
    B_DRAW_ON_CHILDREN = 0x00800000U,
    B_INPUT_METHOD_AWARE = 0x00400000U
};

// Window types.
enum window_type {
    B_UNTYPED_WINDOW = 0,
    B_TITLED_WINDOW = 1,
    B_MODAL_WINDOW = 3,
    B_DOCUMENT_WINDOW = 11,
    B_BORDERED_WINDOW = 20,
    B_FLOATING_WINDOW = 21
};

// Window flags.
enum {
    B_NOT_MOVABLE = 0x00000001,
    B_NOT_CLOSABLE = 0x00000020,
    B_NOT_ZOOMABLE = 0x00000040,
    B_NOT_MINIMIZABLE = 0x00004000,
    B_NOT_RESIZABLE = 0x00000002,
    B_NOT_H_RESIZABLE = 0x00000004,
    B_NOT_V_RESIZABLE = 0x00000008,
    B_AVOID_FRONT = 0x00000080,
    B_AVOID_FOCUS = 0x00002000,
    B_WILL_ACCEPT_FIRST_CLICK = 0x00000010,
    B_OUTLINE_RESIZE = 0x00001000,
    B_NO_WORKSPACE_ACTIVATION = 0x00000100,
    B_NOT_ANCHORED_ON_ACTIVATE = 0x00020000,
    B_ASYNCHRONOUS_CONTROLS = 0x00080000,
    B_QUIT_ON_WINDOW_CLOSE = 0x00100000
};

// Workspaces: 0 is the current one.
#define B_CURRENT_WORKSPACE 0
#define B_ALL_WORKSPACES 0xffffffff

enum border_style {
    B_PLAIN_BORDER,
    B_FANCY_BORDER,
    B_NO_BORDER
};

enum orientation {
    B_HORIZONTAL,
    B_VERTICAL
};

enum alignment {
    B_ALIGN_LEFT,
    B_ALIGN_RIGHT,
    B_ALIGN_CENTER
};

// Options of BView::SetViewBitmap.
enum {
    B_TILE_BITMAP_X = 0x00000001,
    B_TILE_BITMAP_Y = 0x00000002,
    B_TILE_BITMAP = 0x00000003
};

// Mouse buttons, as the "buttons" of mouse messages and GetMouse.
enum {
    B_PRIMARY_MOUSE_BUTTON = 0x01,
    B_SECONDARY_MOUSE_BUTTON = 0x02,
    B_TERTIARY_MOUSE_BUTTON = 0x04
};

// Where the pointer went, for BView::MouseMoved.
enum {
    B_ENTERED_VIEW = 0,
    B_INSIDE_VIEW = 1,
    B_EXITED_VIEW = 2,
    B_OUTSIDE_VIEW = 3
};

// BView::SetMouseEventMask: a view that asks for B_POINTER_EVENTS while a
// button is down gets every pointer event until the buttons are released,
// wherever the pointer goes.
enum {
    B_POINTER_EVENTS = 0x00000001,
    B_KEYBOARD_EVENTS = 0x00000002
};

enum {
    B_LOCK_WINDOW_FOCUS = 0x00000001,
    B_SUSPEND_VIEW_FOCUS = 0x00000002,
    B_NO_POINTER_HISTORY = 0x00000004
};

// The colours the interface uses for its standard parts.
enum color_which {
    B_PANEL_BACKGROUND_COLOR = 1,
    B_MENU_BACKGROUND_COLOR = 2,
    B_WINDOW_TAB_COLOR = 3,
    B_KEYBOARD_NAVIGATION_COLOR = 4,
    B_DESKTOP_COLOR = 5,
    B_CONTROL_BACKGROUND_COLOR = 10,
    B_CONTROL_TEXT_COLOR = 14,
    B_PANEL_TEXT_COLOR = 12,
    B_MENU_ITEM_TEXT_COLOR = 7
};

// The fixed colours of this headless kit (the platform's defaults; there
// is no preference to change them).
rgb_color ui_color(color_which which);

#endif // _INTERFACE_DEFS_H
