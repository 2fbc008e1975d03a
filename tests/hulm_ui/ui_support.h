// Helpers of the user-interface tests: a stand-in display that grants the
// interface kit native windows (the headless kit has none), a test
// instrument shown in its window, and reading the instrument's call log.
#ifndef HULM_UI_TEST_SUPPORT_H
#define HULM_UI_TEST_SUPPORT_H

#include "TestInstrumentAccess.h"
#include "VSTConfigureView.h"
#include "VSTInstrument.h"
#include "WPlugWindow.h"

#include <NativeWindow.h>
#include <OS.h>
#include <ParameterSlider.h>

#include <functional>
#include <vector>

// Stands in for a display: every view that asks gets the same handle, which
// the test instruments only pass on (they draw nothing).
class StandInDisplay : public BNativeWindowSource {
public:
    static void* Handle() { return reinterpret_cast<void*>(uintptr_t(0x5a17)); }
    void* NativeWindowFor(const BView*) override { return Handle(); }
};

// Installs the stand-in display for its scope.
class GrantNativeWindows {
public:
    GrantNativeWindows() : fPrevious(set_native_window_source(&fDisplay)) {}
    ~GrantNativeWindows() { set_native_window_source(fPrevious); }

private:
    StandInDisplay fDisplay;
    BNativeWindowSource* fPrevious;
};

// A test instrument with its window, shown as the track shows it. The log
// is opened first, so that it covers the instrument's whole life.
struct ShownInstrument {
    explicit ShownInstrument(const char* name, bool show = true)
        : log(name),
          instrument(new VSTInstrumentPlugin(test_instrument_path(name).c_str())),
          window(new WPlugWindow(instrument, true))
    {
        if (show)
            window->Show();
    }

    ~ShownInstrument()
    {
        QuitWindow();
        delete instrument;
    }

    // As the track ends the window: locked, then quit.
    void QuitWindow()
    {
        if (window != nullptr && window->Lock())
            window->Quit();
        window = nullptr;
    }

    VSTConfigureView* View() const { return window->ConfigureView(); }

    TestInstrumentLog log;
    VSTInstrumentPlugin* instrument;
    WPlugWindow* window;
};

// What the view's parameter sliders show, in order; read it with the
// view's window locked (or on its thread).
inline std::vector<int32>
slider_values(BView* view)
{
    std::vector<int32> values;
    for (int32 k = 0; k < view->CountChildren(); k++) {
        if (ParameterSlider* slider = dynamic_cast<ParameterSlider*>(view->ChildAt(k)))
            values.push_back(slider->Value());
    }
    return values;
}

// The dispatcher calls with this opcode since mark.
inline std::vector<TestInstrumentCall>
dispatched(const TestInstrumentLog& log, int32_t mark, int32_t opcode)
{
    std::vector<TestInstrumentCall> calls;
    for (const TestInstrumentCall& call : log.Calls(mark, kTICallDispatch)) {
        if (call.opcode == opcode)
            calls.push_back(call);
    }
    return calls;
}

inline size_t
count_dispatched(const TestInstrumentLog& log, int32_t mark, int32_t opcode)
{
    return dispatched(log, mark, opcode).size();
}

// Waits until condition holds, for at most ten seconds; answers whether
// it held. It bounds a wait for another thread, it times nothing.
inline bool
eventually(const std::function<bool()>& condition)
{
    const bigtime_t deadline = system_time() + 10 * 1000 * 1000;
    while (!condition()) {
        if (system_time() > deadline)
            return false;
        snooze(2000);
    }
    return true;
}

#endif // HULM_UI_TEST_SUPPORT_H
