// Codes of Track::Message. Codes 0, 5 and 6 reach a track from the host;
// 1 to 3 travel only inside the synth's element chain. 4 is unused.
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
};

#endif
