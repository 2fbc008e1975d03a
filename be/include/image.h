// Kernel kit: add-on images. load_add_on is dlopen(path, RTLD_NOW |
// RTLD_LOCAL) behind a table of positive image ids, get_image_symbol is
// dlsym (the symbol's ELF type is checked against the type asked for) and
// unload_add_on is dlclose. Failures return negative platform errors and
// print nothing. Images of the application itself and image information
// are not supported here.
#ifndef _IMAGE_H
#define _IMAGE_H

#include <OS.h>

typedef int32 image_id;

enum {
    B_SYMBOL_TYPE_DATA = 0x1,
    B_SYMBOL_TYPE_TEXT = 0x2,
    B_SYMBOL_TYPE_ANY = 0x5
};

// A path without a slash is taken relative to the working folder (never
// searched for along the library path). Errors: B_BAD_VALUE (NULL path),
// B_ENTRY_NOT_FOUND (no such file) and the other errors of stat(),
// B_MISSING_LIBRARY (a library or symbol the add-on needs is missing),
// B_NOT_AN_EXECUTABLE (anything else the loader refuses).
image_id load_add_on(const char* path);
// B_BAD_IMAGE_ID for an unknown image.
status_t unload_add_on(image_id image);
// B_BAD_IMAGE_ID for an unknown image, B_BAD_VALUE for an unknown symbol
// type or a NULL name or location, B_MISSING_SYMBOL when the image has no
// symbol of that name and type.
status_t get_image_symbol(image_id image, const char* name, int32 symbolType,
    void** location);

#endif // _IMAGE_H
