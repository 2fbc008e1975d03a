// trelk instruments: the catalogue of VST 2 instruments that the instrument
// wrapper builds from the host's "VSTi" folder. The program never loads the
// wrapper's add-on for it: the wrapper's probe program walks the folder and
// prints the list (trelk-vsti-probe --list).
#ifndef TRELK_CLI_INSTRUMENTS_H
#define TRELK_CLI_INSTRUMENTS_H

#include <string>
#include <vector>

// The probe program beside the add-on folder (lib/trelk of an
// installation, the top of the build tree), or the one $TRELK_VSTI_PROBE
// names; empty when there is none.
std::string find_vsti_probe(const std::string& addOnFolder);

// Lists the instruments of the catalogue of the "VSTi" folder the host
// resolves (vstiFolder when it is not empty), sorted by name; all lists
// every plug-in found instead, each marked as an instrument, an effect or
// why it was left out; rescan probes every file again. Returns an exit
// code of ExitCodes.h.
int list_instruments(const std::string& addOnFolder, const std::string& vstiFolder, bool rescan,
    bool all = false);

// One plug-in of the catalogue, as `trelk instruments --all` lists it.
struct VstiListing {
    std::string name;     // the plug-in's own name (its file's when left out)
    std::string path;
    std::string fileName; // what a track's "plugin_name" holds for it
    bool listed = false;  // in the catalogue (not left out)
    bool instrument = false;
    std::string mark;     // instrument, effect, or why it was left out
};

// Reads the catalogue of the "VSTi" folder the host resolves (vstiFolder
// when it is not empty) through the probe program, effects and left-out
// files included. Fails with *why when the program is missing or fails.
bool read_vsti_catalogue(const std::string& addOnFolder, const std::string& vstiFolder,
    std::vector<VstiListing>* plugIns, std::string* why);

// Runs the probe program with arguments (after its own path), input on its
// standard input, and gives back what it wrote on its standard output
// (what it and the plug-ins print besides goes where the add-ons' lines
// go). Fails with *why when the program is missing, cannot start, or does
// not end with status 0; doing says what it was at ("while reading the
// sound of ...").
bool ask_vsti_probe(const std::string& addOnFolder, const std::vector<std::string>& arguments,
    const std::string& input, std::string* output, const std::string& doing, std::string* why);

// Whether the wrapper plays fileName, the file name of an instrument of
// the catalogue. If not, *why says so and, where it can, what to type
// instead: the name written in another case, without "-vst.so", a path
// where the file name belongs, or the closest names listed.
bool check_vsti_instrument(const std::vector<VstiListing>& plugIns, const std::string& fileName,
    std::string* why);

#endif
