// The chain's last node: converts the mixed block to signed 16-bit
// samples, the form in which the track reads the synth's output.
#ifndef ZP140_DSPOUT_H
#define ZP140_DSPOUT_H

#include "synel.h"

class DSPOut : public Element {
public:
    // The sample rate and the second value are kept for the node's
    // traditional signature; only the capacity is used.
    DSPOut(int rate, int, int capacity);
    virtual ~DSPOut();

    // Converts count x channels samples, clipped to +-32767 and truncated
    // toward zero. A longer block than the capacity is cut to it, with a
    // line on standard output. DSPOut has no output and passes nothing on.
    virtual void Process(const float* in, int count, int channels);
    // Nothing in the synth sends sound events; the slot stays.
    virtual void SoundEvent(int);

    int16* getBuffer() { return buffer; }
    // Sets all bufsize samples to 0.
    void Reset();

    // Capacity in samples, fixed at construction.
    int32 bufsize;
    // The converted block.
    int16* buffer;
};

#endif // ZP140_DSPOUT_H
