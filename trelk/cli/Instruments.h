// trelk instruments: the catalogue of VST 2 instruments that the instrument
// wrapper builds from the host's "VSTi" folder. The program never loads the
// wrapper's add-on for it: the wrapper's probe program walks the folder and
// prints the list (trelk-vsti-probe --list).
#ifndef TRELK_CLI_INSTRUMENTS_H
#define TRELK_CLI_INSTRUMENTS_H

#include <string>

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

#endif
