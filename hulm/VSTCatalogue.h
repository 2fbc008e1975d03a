// The instrument catalogue walk with its settings made explicit, for the
// tests and benchmarks; VSTInstrumentPlugin::load_plug_ins is this walk
// with the settings of CatalogueOptions().
//
// The walk never loads a candidate into this process. Each candidate is
// probed by the probe program, trelk-vsti-probe, which is found as follows:
//   1. the program the environment variable TRELK_VSTI_PROBE names;
//   2. "trelk-vsti-probe" in the folder of the image that holds this code
//      (the wrapper's add-on, or a program linking the engine), or in the
//      folder above it: an installation keeps add-ons in lib/trelk/add-ons
//      and the probe in lib/trelk, the build tree keeps them in add-ons/
//      and the probe at its top;
//   3. the probe of the installation this code was built for.
// Without a probe program no candidate is probed: only answers already in
// the cache are listed.
#ifndef HULM_VST_CATALOGUE_H
#define HULM_VST_CATALOGUE_H

#include <List.h>
#include <OS.h>
#include <String.h>
#include <SupportDefs.h>

#include <string>
#include <vector>

#include "VSTAddOn.h"

struct CatalogueOptions {
    // The defaults: a 10 s time limit per probe, the probe program found as
    // above, the user's cache file unless TRELK_VSTI_CACHE is "off".
    CatalogueOptions();

    bigtime_t probeTimeLimit;
    // Empty: no probe program.
    BString probeProgram;
    // Empty: no cache.
    BString cacheFile;
    // Every candidate is probed again, whatever the cache holds for it; the
    // new answers replace the cached ones. Off by default.
    bool rescan;
    // Where a line shows how far the probing has got, while any candidate
    // is probed; -1 for nowhere. By default standard output when it is a
    // terminal (the host may have pointed it at standard error, or at
    // nothing when it is asked to be quiet).
    int progressFd;
    // The file that takes what the plug-ins (and the probe) print while
    // they are probed, each one's text after a line that names it; it
    // holds the last walk's. Empty: this process's standard error. By
    // default the file TRELK_VSTI_PROBE_LOG names ("-": standard error),
    // else "vsti-probe.log" in the cache folder (VSTCatalogueCache.h).
    BString probeLog;
};

// What one walk did, for tests and benchmarks.
struct CatalogueCounts {
    CatalogueCounts() : candidates(0), probed(0), cached(0) {}

    int32 candidates;    // add-on files met
    int32 probed;        // of those, handed to the probe program
    int32 cached;        // answered from the cache
};

// One candidate a walk met and had an answer for (from the probe or the
// cache), listed or not, for a listing that says why a plug-in was left
// out.
struct CatalogueCandidate {
    std::string path;
    ProbeAnswer answer;
    // Its index in the list, when it was listed; else -1.
    int32 index;
};

void walk_catalogue(const char* folder, BList* list, const CatalogueOptions& options,
    CatalogueCounts* counts = NULL, std::vector<CatalogueCandidate>* candidates = NULL);

// The probe program found as described above, or an empty text.
BString find_probe_program();

#endif // HULM_VST_CATALOGUE_H
