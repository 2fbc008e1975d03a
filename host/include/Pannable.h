// Gains and level shared by tracks and notes.
#ifndef TRELK_PANNABLE_H
#define TRELK_PANNABLE_H

class Pannable {
public:
    // The two per-channel gains that the host maintains for a track.
    float gainA = 1.0f;
    float gainB = 1.0f;
    // The host's own value: our host keeps the track's pan here (-1 left,
    // 1 right). No plug-in reads or writes it.
    float pan = 0.0f;
    float volume = 1.0f;

    float getVolume() { return volume; }
};

#endif
