// Running the probe program for one catalogue candidate: the program is
// started fresh (posix_spawn, so that no copy of a host that runs threads
// is ever made), in a process group of its own, with its standard output
// on a pipe, its standard input on /dev/null, and no other descriptor of
// ours. It must answer and end within the time limit; else its group is
// killed.
#ifndef HULM_VST_PROBE_RUNNER_H
#define HULM_VST_PROBE_RUNNER_H

#include <OS.h>
#include <SupportDefs.h>

#include "VSTAddOn.h"

// The name of the probe program, and how long a probe may take by default.
extern const char* const kProbeProgramName;
const bigtime_t kDefaultProbeTimeLimit = 10000000;
// The probe program's check of itself: run with this one argument, a
// working program answers the ready line and ends with status 0.
extern const char* const kProbeCheck;
extern const char* const kProbeReady;

// True when program is a probe program that works: it starts, its
// libraries load, and it answers its check. The catalogue asks this before
// its first probe, so that a broken installation is not taken for a folder
// of crashing plug-ins (and remembered as one).
bool check_probe_program(const char* program, bigtime_t timeLimit);

// Probes the add-on at path (listed as fileName without a product string)
// with the probe program. B_OK with the answer in *answer, the crash, hang
// and garbage verdicts included (a probe that someone else reaped is
// judged by its output alone); an error when the program could not be
// started at all, which says nothing about the candidate.
// What the probe and the plug-in print on standard error goes to errorFd,
// or to this process's standard error when it is -1.
status_t run_probe(const char* program, const char* path, const char* fileName,
    bigtime_t timeLimit, ProbeAnswer* answer, int errorFd = -1);

#endif // HULM_VST_PROBE_RUNNER_H
