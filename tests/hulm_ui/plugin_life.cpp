// One plug-in's life in its window, as a user meets it: the window is
// built and shown (the view attaches), a second of idle messages passes,
// the window comes to the front and leaves it again, and the window is
// quit (the view detaches). Run by real_plugins_test.cpp once per plug-in
// in a process of its own, so that a plug-in that crashes fails its own
// case only.
//
//   hulm_ui_plugin_life PATH
// Exit codes: 0 the life went through; 2 the add-on did not load as an
// instrument; 3 the window could not be driven.
#include "VSTInstrument.h"
#include "WPlugWindow.h"

#include <OS.h>

#include "simulated_user.h"

#include <image.h>

#include <cstdio>

// Leaks inside a plug-in's own code are its own (amsynth leaks memory of
// each instance); ours are still reported in the address-sanitizer build.
extern "C" const char*
__lsan_default_suppressions()
{
    return "leak:amsynth_vst.so\n";
}

int
main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: hulm_ui_plugin_life PATH\n");
        return 64;
    }
    // One reference of our own keeps the add-on mapped until the process
    // ends, so that the leak checker can still name the add-on of a leak.
    load_add_on(argv[1]);
    VSTInstrumentPlugin* instrument = new VSTInstrumentPlugin(argv[1]);
    if (instrument->fEffect == NULL) {
        delete instrument;
        return 2;
    }
    WPlugWindow* window = new WPlugWindow(instrument, true);
    window->Show();
    snooze(1000000);
    int result = 0;
    if (simulated_user::Activate(window, true) != B_OK
        || simulated_user::Activate(window, false) != B_OK)
        result = 3;
    if (!window->Lock())
        return 3;
    window->Quit();
    delete instrument;
    printf("life done: %s\n", argv[1]);
    return result;
}
