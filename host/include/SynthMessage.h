// Codes of Track::Message. Codes 0 and 5 to 8 and the knob codes reach a
// track from the host; 1 to 3 travel only inside the synth's element
// chain. 4 is unused.
#ifndef TRELK_SYNTH_MESSAGE_H
#define TRELK_SYNTH_MESSAGE_H

// The underlying type is fixed so that any code a host sends is a valid value;
// tracks ignore or pass on the codes they do not know.
enum SynthMessage : int {
    SM_STEP_LENGTH = 0,  // value: samples per step
    SM_FREQUENCY = 1,    // value: oscillator frequency in Hz
    SM_NOTE_START = 2,   // value unused
    SM_NOTE_RELEASE = 3, // value unused
    SM_RESET = 5,
    SM_NOTES_OFF = 6,
    // value: one MIDI message of up to three bytes that is not a note (a
    // control change, pitch bend, channel pressure, a program change), as
    // status << 16 | data1 << 8 | data2: a whole number below 2^24, which a
    // float holds exactly. A track that plays MIDI instruments hands it on
    // in order with its notes; others ignore it.
    SM_MIDI_EVENT = 7,
    // value 1: the track plays every note as it comes, several at once: a
    // new note does not end the one before, and stopVoice(note) ends that
    // note alone. 0 (every track's start): one note at a time, as the
    // contract's tracks play. The host sends it before the first block; a
    // track that plays one voice only ignores it.
    SM_POLYPHONY = 8,
    // SM_KNOB + i: turn knob i of those the track published
    // (TrelkHost::PublishKnobs) to value, in the knob's own range.
    SM_KNOB = 0x10000,
};

// The code that turns a track's knob i.
inline SynthMessage synth_knob_message(int knob)
{
    return static_cast<SynthMessage>(SM_KNOB + knob);
}

// Packs and unpacks SM_MIDI_EVENT's value.
inline float synth_midi_value(int status, int data1, int data2)
{
    return static_cast<float>(((status & 0xFF) << 16) | ((data1 & 0x7F) << 8) | (data2 & 0x7F));
}

inline void synth_midi_bytes(float value, unsigned char bytes[3])
{
    const int packed = value >= 0.0f && value < 16777216.0f ? static_cast<int>(value) : 0;
    bytes[0] = static_cast<unsigned char>(packed >> 16);
    bytes[1] = static_cast<unsigned char>((packed >> 8) & 0x7F);
    bytes[2] = static_cast<unsigned char>(packed & 0x7F);
}

#endif
