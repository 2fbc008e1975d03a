// A song-like workload for the synth track: a 16-step pattern at 125 BPM
// with a few held notes, played the way the host plays it: SM_STEP_LENGTH
// first, each note started on its own sample, blocks of at most a given
// size split at step boundaries. Shared by the tests and the benchmark.
#ifndef ZP140_TEST_SONG_H
#define ZP140_TEST_SONG_H

#include <SpecialTrack.h>

#include <cmath>
#include <vector>

namespace zp140_song {

// 44100 x 60 / 125 / 4 samples per step (a sixteenth at 125 BPM).
constexpr double kStepLength = 44100.0 * 60.0 / 125.0 / 4.0;
constexpr long kStepFrames = 5292;
static_assert(kStepLength == double(kStepFrames));
constexpr int kSteps = 16;

struct Step {
    int note;   // -1: rest
    bool held;  // the note's held bit: sounds until the next note
};

// Held notes sound across several steps, so their pitch can be measured.
constexpr Step kPattern[kSteps] = {
    {57, true}, {-1, false}, {-1, false}, {-1, false},
    {64, false}, {64, false}, {-1, false}, {69, true},
    {-1, false}, {-1, false}, {60, false}, {-1, false},
    {57, false}, {69, false}, {62, true}, {-1, false},
};

inline double
NoteFrequency(int note)
{
    return 55.0 * std::pow(2.0, (note - 57) / 12.0);
}

class Player {
public:
    explicit Player(SpecialTrack& track, long blockFrames = 256)
        : fTrack(track), fBlockFrames(blockFrames)
    {
        for (int i = 0; i < kSteps; i++) {
            fNotes[i].noteNumber = kPattern[i].note;
            fNotes[i].volume = 1.0f;
            fNotes[i].octFlags = kPattern[i].held ? Note::kHeld : 0;
        }
        fTrack.Message(SM_STEP_LENGTH, float(kStepLength));
    }

    // Renders frames frames into buffers[0] and buffers[1] from frame
    // offset on, starting notes as their steps come up.
    void Render(float** buffers, long frames, long offset = 0)
    {
        while (frames > 0) {
            if (fPosition % kStepFrames == 0) {
                const int step = int((fPosition / kStepFrames) % kSteps);
                if (kPattern[step].note >= 0)
                    fTrack.newVoice(&fNotes[step], 0);
            }
            long block = kStepFrames - fPosition % kStepFrames;
            if (block > fBlockFrames)
                block = fBlockFrames;
            if (block > frames)
                block = frames;
            fTrack.Process(buffers, block, int(offset));
            fPosition += block;
            offset += block;
            frames -= block;
        }
    }

    long Position() const { return fPosition; }

private:
    SpecialTrack& fTrack;
    long fBlockFrames;
    long fPosition = 0;
    Note fNotes[kSteps];
};

// The eight knobs of a track, as the panel sets them.
struct Sound {
    float cutoff = 0, resonance = 0, envmod = 0, decay = 0;
    float delaySend = 0, feedback = 0;
    int distortion = 0;
    int tune = 0;

    void ApplyTo(SpecialTrack& track) const
    {
        track.vcf.Cutoff(cutoff);
        track.vcf.Resonance(resonance);
        track.vcf.Envmod(envmod);
        track.vcf.Decay(decay);
        track.deverb.delaySend = delaySend;
        track.deverb.feedback = feedback;
        track.deverb.Distort(distortion);
        track.tune = tune;
    }
};

// Two host channels of a given length, zeroed.
struct Stereo {
    explicit Stereo(long frames) : left(frames, 0.0f), right(frames, 0.0f)
    {
        channels[0] = left.data();
        channels[1] = right.data();
    }
    std::vector<float> left;
    std::vector<float> right;
    float* channels[2];
};

} // namespace zp140_song

#endif // ZP140_TEST_SONG_H
