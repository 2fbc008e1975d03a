// What the wrapper knows about one plug-in add-on file before it drives it:
// whether a file is an add-on at all, the names its entry may be exported
// under, and the catalogue's probe of one candidate (loading it, asking it
// whether it is a plug-in the wrapper can drive, and unloading it again).
//
// The probe loads foreign code. The host never runs it in its own process:
// the catalogue hands each candidate to the probe program
// (trelk-vsti-probe), which calls probe_add_on and answers on its standard
// output in the format that write_probe_answer and read_probe_answer share.
#ifndef HULM_VST_ADD_ON_H
#define HULM_VST_ADD_ON_H

#include <String.h>
#include <SupportDefs.h>
#include <image.h>

#include "vst2.h"

// The names a plug-in's entry is looked up by, in order: the platform's
// "main_plugin", then the Linux names "VSTPluginMain" and "main".
extern const char* const kPlugInEntryNames[3];

// The entry of a loaded add-on, or NULL when it exports none of the names.
VSTPluginMainProc find_plugin_entry(image_id image);

// True when the regular file at path may be loaded as an add-on: its
// "BEOS:TYPE" attribute holds B_APP_MIME_TYPE, or it has no such attribute
// and starts with the ELF header of a shared object for this machine.
bool is_add_on_candidate(const char* path);

// The full path of the file of the image (add-on, library or program) whose
// code holds address, or an empty text when it cannot be told. The loader
// remembers an image by the name it was opened with, which is relative when
// the host was given a relative add-on folder; such a name would point
// elsewhere, or nowhere, from any other working folder, so it is never
// handed out as it is.
BString image_file_of(const void* address);

// The outcome of probing one candidate. The first five come from the
// probe itself (probe_outcome_is_answer); the others are the catalogue's
// verdict on a probe program that did not answer properly.
enum probe_outcome {
    kProbeAccepted = 0,   // listed, under the answer's name
    kProbeRejected,       // a plug-in that failed the acceptance test
    kProbeNotPlugIn,      // no effect from its entry, or the wrong magic
    kProbeNoEntry,        // loaded, but exports none of the entry names
    kProbeDidNotLoad,     // the loader refused it
    kProbeCrashed,        // the probe died (signal or failing exit status)
    kProbeHung,           // the probe overran its time limit and was killed
    kProbeGarbage,        // the probe ended without a well-formed answer
    kProbeOutcomeCount
};

// True for the outcomes a probe answers, false for the catalogue's verdicts.
bool probe_outcome_is_answer(probe_outcome outcome);

// The texts the outcomes are written as (in answers and in the cache).
const char* probe_outcome_name(probe_outcome outcome);
// The outcome written as text, or -1 for any other text.
int32 probe_outcome_from_name(const char* text);

// Room for a name: product strings are read into 100 bytes, and a file
// name has at most 255.
enum { kProbeNameSize = 256 };

struct ProbeAnswer {
    probe_outcome outcome;
    // For kProbeAccepted, the entry's name, NUL-terminated and never empty.
    char name[kProbeNameSize];
    // For kProbeAccepted: the plug-in calls itself an instrument
    // (effFlagsIsSynth); else it is an effect. False for the others.
    bool instrument;
    // For kProbeAccepted, the plug-in's identity as its AEffect gives it
    // once opened: what a preset file of it names (uniqueID and version),
    // the counts a preset of it must match (numParams and numPrograms, as
    // the plug-in claims them), and whether it keeps its state as chunks
    // (effFlagsProgramChunks). All 0 for the others.
    uint32 uniqueID;
    int32 version;
    int32 parameters;
    int32 programs;
    bool chunks;
};

// Steps 7 to 12 of the catalogue walk for the add-on at path, in this
// process: load, enter with audioMaster, test, open, ask the product
// string, close, unload. fileName is the name listed when the plug-in
// gives no product string.
void probe_add_on(const char* path, const char* fileName, ProbeAnswer* answer);

// The answer as the probe program writes it: one line,
// "trelk-vsti-probe 3 OUTCOME\n", or for an accepted plug-in
// "trelk-vsti-probe 3 accepted instrument|effect HEXNAME ID VERSION PARAMS
// PROGRAMS chunks|parameters\n": the name's bytes in lower-case
// hexadecimal, the unique id as eight lower-case hexadecimal digits, and
// the version and the two counts in decimal. Returns false when fd could
// not take it all.
bool write_probe_answer(int fd, const ProbeAnswer& answer);
// Parses exactly that line out of size bytes; anything else (another
// header, an older version, an unknown outcome, an outcome the probe
// cannot give, a kind and name on any outcome but kProbeAccepted or none
// on it, an unknown kind, an empty or oversized name or one with a NUL,
// odd or upper-case hex, a missing or malformed identity, a number with a
// sign or a leading zero it does not need, trailing bytes) is refused.
bool read_probe_answer(const char* text, size_t size, ProbeAnswer* answer);

#endif // HULM_VST_ADD_ON_H
