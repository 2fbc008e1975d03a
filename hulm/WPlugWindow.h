// The floating window of one instrument: a menu bar with the instrument's
// name and its program menu, and below it the instrument's view
// (VSTConfigureView: its own editor, or the generic parameter view with a
// scroll bar). The name item folds the window to itself and opens it
// again; the close box only hides the window. The wrapper track makes,
// shows and quits it; the track panel shows it again.
//
// Threads. The window runs its own thread from its first Show(), and its
// view's idle timer ticks from then on: a window that is never shown costs
// no thread and no timer. Building, SetPrograms, SetState, SavePref and
// LoadPref take the window's lock, so they may be called from any thread.
#ifndef HULM_WPLUG_WINDOW_H
#define HULM_WPLUG_WINDOW_H

#include <Window.h>

#include <atomic>

class BMenu;
class BMenuBar;
class BMenuItem;
class BMessage;
class BView;
class VSTConfigureView;
class VSTInstrumentPlugin;

class WPlugWindow : public BWindow {
public:
    enum {
        // The name item's message: fold or open.
        kToggleSize = 'xwzo',
        // Posted by the first Show(): the instrument's own editor is opened
        // on the window's thread, where its idle calls come from.
        kOpenEditor = 'xwed'
    };
    // The generic view scrolls under a window this high.
    static constexpr float kScrolledHeight = 300.0f;

    // An instrument that did not load (or none) gets a bare window that
    // never calls it. The bool has no effect.
    WPlugWindow(VSTInstrumentPlugin* instrument, bool);
    virtual ~WPlugWindow();

    // Hides the window and refuses to quit: only the track ends it.
    virtual bool QuitRequested();
    // The first Show() starts the window's thread and the view's idle
    // timer.
    virtual void Show();
    // For a window that is not shown as it is made: gives up the lock that
    // its constructor holds (Looper.h), so that any thread may lock it
    // while it stays hidden (the panel's window button, the host saving the
    // song). Call it once, on the constructing thread, before anything else
    // locks the window; Show() takes the lock back for the thread it
    // starts.
    void LeaveUnshown();
    virtual void MessageReceived(BMessage* message);

    void SetControls(BView* view, bool scroll);
    void SetPrograms(const char* name, BMenu* programs);
    // Opens, or folds to width (the name item's width when negative).
    void SetState(bool open, float width);
    // The open flag; read it with the window locked.
    bool GetState() const { return fOpen; }

    // Adds "Xpos", "Ypos", "Ysize" (the folded width) and "big" (open).
    void SavePref(BMessage* settings);
    // Restores what SavePref wrote and refreshes the view's sliders.
    void LoadPref(BMessage* settings);

    // For tests and the track: the parts, NULL in a bare window.
    VSTConfigureView* ConfigureView() const { return fView; }
    BMenuBar* MenuBar() const { return fMenuBar; }
    BMenuItem* NameItem() const { return fNameItem; }

private:
    void _FitView();

    BMenuBar* fMenuBar;
    BMenuItem* fNameItem;
    bool fOpen;
    VSTInstrumentPlugin* fInstrument;
    VSTConfigureView* fView;
    float fFoldedWidth;
    float fFoldedHeight;
    float fOpenWidth;
    float fOpenHeight;
    // Set by LeaveUnshown until the first Show().
    std::atomic<bool> fLeftUnshown;
};

#endif // HULM_WPLUG_WINDOW_H
