// The host's note record. The Pannable part sits at the start, so a Note*
// is usable as a Pannable* unchanged.
#ifndef TRELK_NOTE_H
#define TRELK_NOTE_H

#include <Pannable.h>

class Note : public Pannable {
public:
    // Bit of getOct(): the note is held past its step (tied into the next).
    static constexpr int kHeld = 8;

    Note();
    Note(int number, float level, int octFlags = 0);

    int noteNumber;

    int getNote() { return noteNumber; }
    // Host body: the note's flags word; bit kHeld marks a held note.
    int getOct();

    // Host data: what getOct() answers.
    int octFlags;
};

#endif
