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

// Probes the add-on at path (listed as fileName without a product string)
// with the probe program. B_OK with the answer in *answer, the crash, hang
// and garbage verdicts included; an error when the program could not be
// started at all, which says nothing about the candidate.
status_t run_probe(const char* program, const char* path, const char* fileName,
    bigtime_t timeLimit, ProbeAnswer* answer);

#endif // HULM_VST_PROBE_RUNNER_H
