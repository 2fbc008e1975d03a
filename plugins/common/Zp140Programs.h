// The synth's programs: a handful of sounds, the example songs' among them.
// This one table is what the VST 2 plug-in offers as its programs and what
// make_ttl writes as the LV2 bundle's presets, so that both formats list
// the same sounds under the same names. Program 0 is a new synth track's
// sound, which is what a host that selects the first program on opening
// (as our wrapper does) hears.
#ifndef PLUGINS_ZP140_PROGRAMS_H
#define PLUGINS_ZP140_PROGRAMS_H

#include <Zp140Knobs.h>

constexpr int32 kZp140ProgramCount = 6;
extern const Zp140Sound kZp140Programs[kZp140ProgramCount];

#endif // PLUGINS_ZP140_PROGRAMS_H
