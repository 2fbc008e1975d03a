// The probe program's sound mode (trelk-vsti-probe --sound PATH): what the
// host needs of an instrument's sound to write or read a VST preset file,
// asked of the instrument through the wrapper's own code. The request and
// the answer are flattened BMessages; their fields are named in the host's
// InstrumentSound.h.
#ifndef HULM_PROBE_SOUND_H
#define HULM_PROBE_SOUND_H

// Reads the request from requestFd to its end, answers it for the plug-in
// at path, and writes the answer to answerFd. Returns the program's exit
// status: 0 once an answer (an error answer included) is written, 2 for a
// request that is not one, 4 when the answer could not be written.
int answer_sound_request(const char* path, int requestFd, int answerFd);

#endif // HULM_PROBE_SOUND_H
