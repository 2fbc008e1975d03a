// The fixed colours of the headless kit.
#include <InterfaceDefs.h>

// Supplies the kit's constant colours and patterns, and maps each interface colour role to a fixed
// colour. Nothing is read from user settings, so a role gives the same answer throughout a run.
const rgb_color B_TRANSPARENT_COLOR = {0x77, 0x74, 0x77, 0x00};

rgb_color ui_color(color_which which)
{
    switch (which) {
        case B_PANEL_BACKGROUND_COLOR:
        case B_MENU_BACKGROUND_COLOR:
            return make_color(216, 216, 216);
        case B_WINDOW_TAB_COLOR:
            return make_color(255, 203, 0);
        case B_KEYBOARD_NAVIGATION_COLOR:
            return make_color(0, 0, 229);
        case B_DESKTOP_COLOR:
            return make_color(51, 102, 152);
        case B_CONTROL_BACKGROUND_COLOR:
            return make_color(255, 255, 255);
        case B_CONTROL_TEXT_COLOR:
        case B_PANEL_TEXT_COLOR:
        case B_MENU_ITEM_TEXT_COLOR:
            return make_color(0, 0, 0);
    }
    // Roles without a case above come out black, the same as the text colours, so a caller cannot
    // tell an unknown role from them.
    return make_color(0, 0, 0);
}

const pattern B_SOLID_HIGH = {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}};
const pattern B_SOLID_LOW = {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
const pattern B_MIXED_COLORS = {{0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55}};
