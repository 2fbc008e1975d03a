// Writes the LV2 plug-in's description, zp140.ttl, from the knob table, so
// that the ports a host sees are the knobs the plug-in turns: one control
// port per knob of the synth's panel with its name, range and start value,
// and "steps per beat". Run by the build; the file goes into the bundle.
#include "Zp140Lv2.h"

#include <Zp140Voice.h>

#include <cstdio>

namespace {

const char* const kHeader = R"(@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .
@prefix doap:  <http://usefulinc.com/ns/doap#> .
@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .
@prefix midi:  <http://lv2plug.in/ns/ext/midi#> .
@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .
@prefix state: <http://lv2plug.in/ns/ext/state#> .
@prefix time:  <http://lv2plug.in/ns/ext/time#> .
@prefix units: <http://lv2plug.in/ns/extensions/units#> .
@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .
@prefix log:   <http://lv2plug.in/ns/ext/log#> .

<%s>
    a lv2:Plugin , lv2:InstrumentPlugin ;
    doap:name "Zp140" ;
    rdfs:comment "A monophonic acid bass: a sawtooth through a resonant low-pass whose cutoff sweeps down after every note start, an amplifier envelope, a sine waveshaper with hard clip and a feedback echo six steps long. The step length follows the host's tempo and the steps per beat (120 BPM without tempo from the host). A note starts at its velocity and closes by itself an eighth of a step later or at its note off; a note played while the key of the sounding note is still down slides in legato and sounds until its note off. The synth's tables are made for 44100 Hz: it runs at that sample rate only and refuses any other." ;
    lv2:requiredFeature urid:map ;
    lv2:optionalFeature log:log , lv2:hardRTCapable ;
    lv2:extensionData state:interface ;
    lv2:port [
        a lv2:InputPort , atom:AtomPort ;
        atom:bufferType atom:Sequence ;
        atom:supports midi:MidiEvent , time:Position ;
        lv2:designation lv2:control ;
        lv2:index %u ;
        lv2:symbol "events" ;
        lv2:name "MIDI in"
    ] , [
        a lv2:OutputPort , lv2:AudioPort ;
        lv2:index %u ;
        lv2:symbol "out_left" ;
        lv2:name "Left"
    ] , [
        a lv2:OutputPort , lv2:AudioPort ;
        lv2:index %u ;
        lv2:symbol "out_right" ;
        lv2:name "Right"
    ])";

// One control port; numbers are written with a decimal point, as Turtle
// wants for a float.
void print_control(uint32_t index, const char* symbol, const char* name, float start, float low,
    float high, bool integer, const char* unit)
{
    printf(" , [\n"
           "        a lv2:InputPort , lv2:ControlPort ;\n"
           "        lv2:index %u ;\n"
           "        lv2:symbol \"%s\" ;\n"
           "        lv2:name \"%s\" ;\n"
           "        lv2:default %.1f ;\n"
           "        lv2:minimum %.1f ;\n"
           "        lv2:maximum %.1f",
        index, symbol, name, start, low, high);
    if (integer)
        printf(" ;\n        lv2:portProperty lv2:integer");
    if (unit[0] != '\0')
        printf(" ;\n        units:unit units:%s", unit);
    printf("\n    ]");
}

} // namespace

int
main()
{
    printf(kHeader, kZp140PluginUri, unsigned(kZp140PortEvents), unsigned(kZp140PortLeft),
        unsigned(kZp140PortRight));
    for (int32 i = 0; i < kKnobCount; i++) {
        const Zp140KnobInfo& knob = kZp140Knobs[i];
        // The unit's name in the units vocabulary: "semitones" is
        // units:semitone12TET.
        const char* unit = knob.unit[0] != '\0' ? "semitone12TET" : "";
        print_control(kZp140PortFirstKnob + uint32_t(i), knob.name, knob.label, knob.start,
            knob.minimum, knob.maximum, knob.integer, unit);
    }
    print_control(kZp140PortStepsPerBeat, "steps_per_beat", "steps per beat",
        float(Zp140Voice::kDefaultStepsPerBeat), float(Zp140Voice::kMinStepsPerBeat),
        float(Zp140Voice::kMaxStepsPerBeat), true, "");
    printf(" .\n");
    return 0;
}
