// Writes the LV2 bundle's Turtle files from the knob table and the
// programs, so that what a host reads is what the plug-in does:
// - zp140.ttl, the plug-in's description: one control port per knob of the
//   synth's panel with its name, range and start value, and "steps per
//   beat";
// - one preset file per program, the program's sound as the values of the
//   knobs' ports, so that hosts list the programs by name as presets;
// - manifest.ttl, which names the plug-in, its binary and every preset.
// Run by the build as
//     zp140_make_ttl BUNDLE_FOLDER BINARY_FILE_NAME
#include "Zp140Lv2.h"

#include <SpecialTrack.h>
#include <Zp140Programs.h>
#include <Zp140Voice.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The vocabularies of the manifest and of a preset.
const char* const kPresetPrefixes = R"(@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .

)";

const char* const kPrefixes = R"(@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .
@prefix doap:  <http://usefulinc.com/ns/doap#> .
@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .
@prefix midi:  <http://lv2plug.in/ns/ext/midi#> .
@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .
@prefix state: <http://lv2plug.in/ns/ext/state#> .
@prefix time:  <http://lv2plug.in/ns/ext/time#> .
@prefix units: <http://lv2plug.in/ns/extensions/units#> .
@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .
@prefix log:   <http://lv2plug.in/ns/ext/log#> .

)";

const char* const kPlugin = R"(<%s>
    a lv2:Plugin , lv2:InstrumentPlugin ;
    doap:name "Zp140" ;
    rdfs:comment "A monophonic acid bass: a sawtooth through a resonant low-pass whose cutoff sweeps down after every note start, an amplifier envelope, a sine waveshaper with hard clip and a feedback echo six steps long. The step length follows the host's tempo and the steps per beat (120 BPM without tempo from the host). A note sounds at its velocity while its key is down and releases at its note off; a note played while the key of the sounding note is still down slides in legato. It runs at any sample rate from %.0f to %.0f Hz." ;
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
void print_control(FILE* out, uint32_t index, const char* symbol, const char* name, float start,
    float low, float high, bool integer, const char* unit)
{
    fprintf(out,
        " , [\n"
        "        a lv2:InputPort , lv2:ControlPort ;\n"
        "        lv2:index %u ;\n"
        "        lv2:symbol \"%s\" ;\n"
        "        lv2:name \"%s\" ;\n"
        "        lv2:default %.1f ;\n"
        "        lv2:minimum %.1f ;\n"
        "        lv2:maximum %.1f",
        index, symbol, name, start, low, high);
    if (integer)
        fprintf(out, " ;\n        lv2:portProperty lv2:integer");
    if (unit[0] != '\0')
        fprintf(out, " ;\n        units:unit units:%s", unit);
    fprintf(out, "\n    ]");
}

// The value as the shortest decimal, with a point, that reads back as the
// very same float, whether a reader parses it as a float or as a double
// that it then rounds: a preset's knob values must give the program's sound
// to the last bit.
std::string float_text(float value)
{
    char text[64];
    for (int decimals = 1; decimals <= 12; decimals++) {
        snprintf(text, sizeof(text), "%.*f", decimals, double(value));
        if (strtof(text, nullptr) == value && float(strtod(text, nullptr)) == value)
            return text;
    }
    snprintf(text, sizeof(text), "%.9e", double(value));
    return text;
}

// The program's name as a file name and a URI's last part: lower-case
// letters and digits, anything else a dash.
std::string slug(const char* name)
{
    std::string out;
    for (const char* c = name; *c != '\0'; c++)
        out += isalnum(static_cast<unsigned char>(*c)) ? char(tolower(*c)) : '-';
    return out;
}

std::string preset_uri(const Zp140Sound& program)
{
    return std::string(kZp140PluginUri) + ":preset:" + slug(program.name);
}

// The knob values that give the program: the program applied to a track,
// read back as knob values.
void program_knobs(const Zp140Sound& program, float* knobs)
{
    SpecialTrack track;
    zp140_apply_sound(track, program);
    for (int32 i = 0; i < kKnobCount; i++)
        knobs[i] = zp140_knob_value(track, i);
}

// Whether turning a fresh track's knobs to those values gives exactly the
// sound the program gives; a program no knob values can reach would make a
// preset that sounds otherwise than the VST 2 plug-in's program.
bool knobs_give_program(const Zp140Sound& program, const float* knobs)
{
    SpecialTrack expected;
    zp140_apply_sound(expected, program);
    SpecialTrack turned;
    for (int32 i = 0; i < kKnobCount; i++)
        zp140_set_knob(turned, i, knobs[i]);
    return float(expected.vcf.cutoff) == float(turned.vcf.cutoff)
        && float(expected.vcf.resonance) == float(turned.vcf.resonance)
        && float(expected.vcf.envmod) == float(turned.vcf.envmod)
        && expected.vcf.getDecay() == turned.vcf.getDecay()
        && float(expected.deverb.delaySend) == float(turned.deverb.delaySend)
        && float(expected.deverb.feedback) == float(turned.deverb.feedback)
        && float(expected.deverb.distDepth) == float(turned.deverb.distDepth)
        && int32(expected.tune) == int32(turned.tune);
}

FILE* open_file(const std::string& folder, const std::string& name)
{
    const std::string path = folder + "/" + name;
    FILE* out = fopen(path.c_str(), "w");
    if (out == nullptr)
        perror(path.c_str());
    return out;
}

bool close_file(FILE* out, const std::string& name)
{
    const bool written = ferror(out) == 0;
    if (fclose(out) != 0 || !written) {
        fprintf(stderr, "zp140_make_ttl: could not write %s\n", name.c_str());
        return false;
    }
    return true;
}

bool write_description(const std::string& folder)
{
    FILE* out = open_file(folder, "zp140.ttl");
    if (out == nullptr)
        return false;
    fputs(kPrefixes, out);
    fprintf(out, kPlugin, kZp140PluginUri, Zp140Voice::kMinSampleRate,
        Zp140Voice::kMaxSampleRate, unsigned(kZp140PortEvents), unsigned(kZp140PortLeft),
        unsigned(kZp140PortRight));
    for (int32 i = 0; i < kKnobCount; i++) {
        const Zp140KnobInfo& knob = kZp140Knobs[i];
        // The unit's name in the units vocabulary: "semitones" is
        // units:semitone12TET.
        const char* unit = knob.unit[0] != '\0' ? "semitone12TET" : "";
        print_control(out, kZp140PortFirstKnob + uint32_t(i), knob.name, knob.label, knob.start,
            knob.minimum, knob.maximum, knob.integer, unit);
    }
    print_control(out, kZp140PortStepsPerBeat, "steps_per_beat", "steps per beat",
        float(Zp140Voice::kDefaultStepsPerBeat), float(Zp140Voice::kMinStepsPerBeat),
        float(Zp140Voice::kMaxStepsPerBeat), true, "");
    fprintf(out, " .\n");
    return close_file(out, "zp140.ttl");
}

// A preset holds the eight knobs and leaves "steps per beat" alone: that
// port follows the host's timing, not the sound.
bool write_preset(const std::string& folder, const Zp140Sound& program)
{
    float knobs[kKnobCount];
    program_knobs(program, knobs);
    if (!knobs_give_program(program, knobs)) {
        fprintf(stderr,
            "zp140_make_ttl: the program \"%s\" cannot be given by knob values; its preset "
            "would sound otherwise\n",
            program.name);
        return false;
    }
    const std::string name = slug(program.name) + ".ttl";
    FILE* out = open_file(folder, name);
    if (out == nullptr)
        return false;
    fputs(kPresetPrefixes, out);
    fprintf(out,
        "<%s>\n"
        "    a pset:Preset ;\n"
        "    lv2:appliesTo <%s> ;\n"
        "    rdfs:label \"%s\" ;\n"
        "    lv2:port ",
        preset_uri(program).c_str(), kZp140PluginUri, program.name);
    for (int32 i = 0; i < kKnobCount; i++) {
        fprintf(out, "%s[\n        lv2:symbol \"%s\" ;\n        pset:value %s\n    ]",
            i == 0 ? "" : " , ", kZp140Knobs[i].name, float_text(knobs[i]).c_str());
    }
    fprintf(out, " .\n");
    return close_file(out, name);
}

bool write_manifest(const std::string& folder, const char* binary)
{
    FILE* out = open_file(folder, "manifest.ttl");
    if (out == nullptr)
        return false;
    fputs(kPresetPrefixes, out);
    fprintf(out,
        "<%s>\n"
        "    a lv2:Plugin , lv2:InstrumentPlugin ;\n"
        "    lv2:binary <%s> ;\n"
        "    rdfs:seeAlso <zp140.ttl> .\n",
        kZp140PluginUri, binary);
    for (const Zp140Sound& program : kZp140Programs) {
        fprintf(out,
            "\n<%s>\n"
            "    a pset:Preset ;\n"
            "    lv2:appliesTo <%s> ;\n"
            "    rdfs:seeAlso <%s.ttl> .\n",
            preset_uri(program).c_str(), kZp140PluginUri, slug(program.name).c_str());
    }
    return close_file(out, "manifest.ttl");
}

} // namespace

int
main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: zp140_make_ttl BUNDLE_FOLDER BINARY_FILE_NAME\n");
        return 2;
    }
    const std::string folder = argv[1];
    bool written = write_description(folder);
    for (const Zp140Sound& program : kZp140Programs)
        written = written && write_preset(folder, program);
    written = written && write_manifest(folder, argv[2]);
    return written ? 0 : 1;
}
