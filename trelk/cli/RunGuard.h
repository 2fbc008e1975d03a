// What ends the trelk program before its work is done: a signal (Ctrl-C, a
// closed terminal, kill), a crash inside trelk or an add-on, or an add-on
// that calls exit. Each of them removes the temporary file of an output
// being written and ends the program with a failing status, whatever phase
// it is in (loading add-ons, making tracks, rendering, writing).
#ifndef TRELK_RUN_GUARD_H
#define TRELK_RUN_GUARD_H

#include <string>

// Installs the signal handlers and the exit guard; once, first in main.
// SIGPIPE and SIGXFSZ are ignored: a write they would kill the program on
// fails instead and is reported as an output that cannot be written.
void run_guard_install();

// Names the output in the message a signal or an early exit prints, and
// whether a progress line must be cleared first.
void run_guard_set_output(const std::string& output, bool clearLine);

// The program ends through main: the exit guard stands down.
void run_guard_finished();

#endif
