// The native-window seam (NativeWindow.h). A source a test installs comes
// first; otherwise a view whose window is on the display gets a child
// window of the display for itself. The pointer is atomic because views on
// any window thread may ask.
#include <NativeWindow.h>
#include <View.h>
#include <Window.h>

#include "DisplaySeam.h"

#include <atomic>

namespace {

std::atomic<BNativeWindowSource*> sSource{nullptr};

} // namespace

BNativeWindowSource* set_native_window_source(BNativeWindowSource* source)
{
    return sSource.exchange(source, std::memory_order_acq_rel);
}

void* BView::NativeWindow() const
{
    BNativeWindowSource* source = sSource.load(std::memory_order_acquire);
    if (source != NULL)
        return source->NativeWindowFor(this);
    if (fWindow == NULL)
        return NULL;
    // Never loads the drawing library: only a window of a display that is
    // open already has a native window to give.
    BPrivate::DisplayWindow* display = fWindow->_DisplayWindow(false);
    if (display == NULL)
        return NULL;
    unsigned long id = display->ChildFor(this, ConvertToWindow(Bounds()));
    return reinterpret_cast<void*>(id);
}
