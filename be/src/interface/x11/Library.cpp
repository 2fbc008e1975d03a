// The entry of libbe_x11.so: the one object the kit asks for by the symbol
// be_drawing_library, offering offscreen images and the display.
#include "CairoPainter.h"
#include "X11Display.h"

#include <Errors.h>

#include <cairo.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace BPrivate {

namespace {

class Library : public DrawingLibrary {
public:
    Painter* NewImage(int width, int height) override { return ImagePainter::Make(width, height); }

    status_t WritePng(Painter* image, const char* path) override
    {
        ImagePainter* painter = static_cast<ImagePainter*>(image);
        cairo_surface_flush(painter->Surface());
        // Written beside the target, then renamed over it, so that a
        // failure leaves nothing behind and a reader never sees half a file.
        std::string temporary = std::string(path) + ".part";
        if (cairo_surface_write_to_png(painter->Surface(), temporary.c_str())
            != CAIRO_STATUS_SUCCESS) {
            unlink(temporary.c_str());
            return B_ERROR;
        }
        if (rename(temporary.c_str(), path) != 0) {
            unlink(temporary.c_str());
            return B_ERROR;
        }
        return B_OK;
    }

    void DeleteImage(Painter* image) override { delete static_cast<ImagePainter*>(image); }

    bool OpenDisplay() override { return open_x11_display(); }

    DisplayWindow* NewWindow(const BMessenger& target, BRect frame, const char* title,
        bool popUp) override
    {
        return new_x11_window(target, frame, title, popUp);
    }
};

} // namespace

} // namespace BPrivate

extern "C" __attribute__((visibility("default"))) BPrivate::DrawingLibrary* be_drawing_library()
{
    static BPrivate::Library sLibrary;
    return &sLibrary;
}
