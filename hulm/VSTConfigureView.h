// The view that shows a loaded instrument in its window (WPlugWindow): the
// instrument's own editor in a child view when the plug-in has one and the
// interface kit can give it a native window, else the generic parameter
// view, one host ParameterSlider per parameter. It also builds the
// instrument's program menu and switches programs when one is chosen. The
// editor's opcodes (close, idle, top, sleep) go only to an editor that was
// opened.
//
// Threads. Construction and GetMenu run on the thread that builds the
// window; the handlers, WindowActivated and DetachedFromWindow on the
// window's thread; ResetUI wherever the window is locked. The instrument is
// rendered and given idle calls on other threads at the same time; the
// plug-in's dispatcher is not serialised against them (VSTInstrument.h).
#ifndef HULM_VST_CONFIGURE_VIEW_H
#define HULM_VST_CONFIGURE_VIEW_H

#include <View.h>

#include "vst2.h"

#include <atomic>

class BMenu;
class BMessageRunner;
class VSTInstrumentPlugin;

class VSTConfigureView : public BView {
public:
    enum {
        // Sent by the idle runner: the editor's idle call.
        kIdleMessage = 'Idle',
        // Sent by a program item; the menu adds the item's "index".
        kProgramMessage = 'Prog',
        // Accepted and ignored.
        kMidiMessage = 'Midi'
    };

    // How often the idle runner ticks, in microseconds.
    static const bigtime_t kIdleInterval = 10000;
    // The generic view: sliders of this width, one every kSliderPitch
    // units below a margin of kSliderTop.
    static constexpr float kSliderWidth = 275.0f;
    static constexpr float kSliderPitch = 40.0f;
    static constexpr float kSliderTop = 5.0f;
    // Program names are read into a buffer this large: the interface's
    // maximum is 24 characters, but plug-ins write longer ones.
    static const int32 kProgramNameSize = 256;

    // The instrument must have loaded (a non-null fEffect); the view of an
    // instrument without an effect stays empty and never calls it.
    VSTConfigureView(VSTInstrumentPlugin* instrument);
    virtual ~VSTConfigureView();

    virtual void AttachedToWindow();
    virtual void DetachedFromWindow();
    virtual void MessageReceived(BMessage* message);
    virtual void WindowActivated(bool active);

    // True when the instrument's own editor is shown.
    bool HasNativeUI() const { return fNative; }
    // A new program menu whose items target this view (so call it once the
    // view is in its window); the caller owns it.
    BMenu* GetMenu();
    // Makes every parameter slider show the instrument's current value.
    void ResetUI();

    // Starts the idle runner of a view in a window, if it has none. The
    // view starts it when it is attached to a window that runs; the window
    // starts it when it is first shown (WPlugWindow::Show), so that a
    // window nothing shows has no timer. Call it with the window locked.
    void StartIdling();
    // Where the view's window is now on a display and the instrument has
    // an editor of its own, puts that editor in place of the sliders: the
    // native window it draws into exists only once the window is shown
    // (NativeWindow.h), so an editor that could not be opened as the view
    // was built is opened here. True when it did; the view then has the
    // editor's size, and its window must fit it. Call it with the window
    // locked.
    bool OpenEditorInPlace();
    // For tests: whether the idle runner exists (the view is in a window
    // that has been shown).
    bool HasIdleRunner() const { return fIdleRunner != NULL; }
    // For tests: how many idle calls the editor has been given.
    int64 EditorIdleCalls() const { return fEditorIdleCalls.load(std::memory_order_relaxed); }

private:
    VstIntPtr _Dispatch(VstInt32 opcode, VstIntPtr value = 0, void* ptr = NULL);
    bool _OpenEditor();
    // The editor's size in pixels from effEditGetRect; false when the
    // plug-in gives no rectangle, or one with no area.
    bool _EditorSize(int32* width, int32* height);
    void _BuildSliders();

    VSTInstrumentPlugin* fInstrument;
    BMessageRunner* fIdleRunner;
    AEffect* fEffect;
    bool fNative;
    std::atomic<int64> fEditorIdleCalls;
};

#endif // HULM_VST_CONFIGURE_VIEW_H
