// The seam between the interface kit and a native window system: a plug-in
// that draws its own editor (a VST 2 editor on Linux wants an X11 window)
// needs a native window inside one of our views. On a display the kit makes
// a child window for the view itself (View.h); headless it has none, so
// BView::NativeWindow() answers NULL there. Tests install a stand-in source,
// which comes before the display, to drive the editor path.
#ifndef _NATIVE_WINDOW_H
#define _NATIVE_WINDOW_H

class BView;

class BNativeWindowSource {
public:
    virtual ~BNativeWindowSource() {}

    // The native window in which something may draw for view, or NULL.
    // Called on the thread that asks BView::NativeWindow(), also for a view
    // that is not in a window yet (an editor is opened before its window
    // is shown).
    virtual void* NativeWindowFor(const BView* view) = 0;
};

// Installs source (NULL: none, as the headless kit starts) and returns the
// one installed before. The caller keeps source alive while it is
// installed. Safe from any thread.
BNativeWindowSource* set_native_window_source(BNativeWindowSource* source);

#endif // _NATIVE_WINDOW_H
