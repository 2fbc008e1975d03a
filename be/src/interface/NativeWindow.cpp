// The native-window seam (NativeWindow.h). The headless kit has no display,
// so no source is installed unless a test installs one; the pointer is
// atomic because views on any window thread may ask.
#include <NativeWindow.h>
#include <View.h>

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
    return source != NULL ? source->NativeWindowFor(this) : NULL;
}
