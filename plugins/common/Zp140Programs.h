// The VST 2 plug-in's programs: a handful of sounds, the example songs'
// among them. Program 0 is a new synth track's sound, which is what a host
// that selects the first program on opening (as our wrapper does) hears.
#ifndef PLUGINS_ZP140_PROGRAMS_H
#define PLUGINS_ZP140_PROGRAMS_H

#include <Zp140Knobs.h>

constexpr int32 kZp140ProgramCount = 6;
extern const Zp140Sound kZp140Programs[kZp140ProgramCount];

#endif // PLUGINS_ZP140_PROGRAMS_H
