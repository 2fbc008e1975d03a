// The LV2 plug-in's URI and port numbers, shared by the plug-in and by
// make_ttl, which writes its description.
#ifndef PLUGINS_ZP140_LV2_H
#define PLUGINS_ZP140_LV2_H

#include <Zp140Knobs.h>

#include <cstdint>

#define kZp140PluginUri "urn:trelk:zp140"

// Atom sequence in: MIDI and the host's time:Position.
constexpr uint32_t kZp140PortEvents = 0;
constexpr uint32_t kZp140PortLeft = 1;
constexpr uint32_t kZp140PortRight = 2;
// One control port per knob, in the table's order.
constexpr uint32_t kZp140PortFirstKnob = 3;
constexpr uint32_t kZp140PortStepsPerBeat = kZp140PortFirstKnob + uint32_t(kKnobCount);
constexpr uint32_t kZp140PortCount = kZp140PortStepsPerBeat + 1;

#endif // PLUGINS_ZP140_LV2_H
