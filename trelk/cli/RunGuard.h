// What ends the trelk program before its work is done: a signal (Ctrl-C, a
// closed terminal, kill), a crash inside trelk or an add-on, or an add-on
// that calls exit. Each of them removes the temporary file of an output
// being written and ends the program with a failing status, whatever phase
// it is in (loading add-ons, making tracks, rendering, writing).
#ifndef TRELK_RUN_GUARD_H
#define TRELK_RUN_GUARD_H

#include <atomic>
#include <string>

// Installs the signal handlers and the exit guard; once, first in main.
// SIGPIPE and SIGXFSZ are ignored: a write they would kill the program on
// fails instead and is reported as an output that cannot be written.
void run_guard_install();

// Names the output in the message a signal or an early exit prints, and
// whether a progress line must be cleared first.
void run_guard_set_output(const std::string& output, bool clearLine);

// The output has taken its name, complete: a signal from now on ends the
// program at once and says that the output is kept.
void run_guard_output_kept(const std::string& output);

// From now on the first Ctrl-C, SIGTERM or other stop signal only sets
// *flag, and the program ends its work itself (a live player releases its
// notes and closes its recording); a second one ends it at once, as before.
void run_guard_stop_gracefully(std::atomic<bool>* flag);

// The program ends through main: the exit guard stands down.
void run_guard_finished();

#endif
