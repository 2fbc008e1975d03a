// The parts of a MIDI file that trelk plays: which channel goes to which
// kind of track, with which instrument and sound, as --part gives them:
//
//   CH=KIND[:INSTRUMENT][,SOUND]     --part 1=Zp140,acid
//                                    --part 2="VSTi Wrap:amsynth_vst.so"
//                                    --part 10=none
//
// KIND is a track kind (an add-on's name, as songs name it) or "none",
// which leaves the channel out; INSTRUMENT, for the instrument wrapper, the
// file name of the instrument; SOUND what the track starts with (a preset's
// name, a program number, a settings file: what each kind takes is the
// business of whoever gives the track its sound).
#ifndef TRELK_MIDI_PARTS_H
#define TRELK_MIDI_PARTS_H

#include <SupportDefs.h>

#include <string>
#include <vector>

// MIDI channels as people count them.
constexpr int32 kMidiFirstChannel = 1;
constexpr int32 kMidiLastChannel = 16;
// General MIDI's drums: left out unless a part names the channel.
constexpr int32 kMidiDrumChannel = 10;
// The kind that leaves a channel out.
constexpr char kMidiNoPart[] = "none";

struct MidiPart {
    int32 channel = 0; // 1 to 16
    std::string kind;
    std::string instrument;
    std::string sound;

    bool Plays() const { return kind != kMidiNoPart; }
};

// Reads one --part value. Fails with *why (a sentence for the user) on a
// channel outside 1 to 16, an empty kind, an instrument given to "none" or
// an empty instrument or sound after its ':' or ','.
bool parse_midi_part(const std::string& text, MidiPart* part, std::string* why);

// Reads every --part value; a channel given twice fails.
bool parse_midi_parts(const std::vector<std::string>& texts, std::vector<MidiPart>* parts,
    std::string* why);

#endif
