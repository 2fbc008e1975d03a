// The knobs that are moving on the tracks of one rendering thread: a ramp
// of the timeline (TimelineEvent::kRamp) turns a track's knob from one value
// to another over a stretch of frames, and the engine renders that track's
// blocks in pieces cut every kInterval frames from the ramp's start, turning
// the knob at each cut. Only the track whose knob moves is cut: the others
// render their blocks whole, as they would without the ramp.
//
// A knob set by a song is worked out every kInterval frames, not every
// sample, because a track takes a knob's value at a block's start: the
// synth's filter holds its coefficients in tables of one pair per 64
// samples at 44100 Hz, so a knob turned more often would not be heard there
// and would cost a table rebuild each time, and 64 frames (1.45 ms at
// 44100 Hz) is below where a sweep is heard to step.
//
// Made before rendering; nothing here allocates, locks or waits.
#ifndef TRELK_KNOB_RAMPS_H
#define TRELK_KNOB_RAMPS_H

#include <SupportDefs.h>

#include <vector>

struct TimelineEvent;
class Track;

class KnobRamps {
public:
    static constexpr int32 kInterval = 64;

    // room: the ramps that may run at once (a song's bound lanes).
    explicit KnobRamps(int32 room = 0);

    // A ramp's event, delivered at its frame: turns the knob to the ramp's
    // first value and keeps it moving until the ramp's end. A ramp of the
    // same knob that still runs is replaced; with no room left (more ramps
    // than the song has lanes, which a timeline never makes), the knob is
    // only set.
    void Start(Track* track, const TimelineEvent& event);
    // The knob was set outright: a ramp of it that runs ends here.
    void End(int32 track, int32 knob);
    // No ramp runs any more (the timeline starts again).
    void Clear() { fCount = 0; }

    // Renders the frames [frame, frame + count) of track (number index) at
    // offset into buffers, in pieces cut where its ramps turn its knobs.
    void Process(Track* track, int32 index, float** buffers, int32 count, int32 offset,
        int64 frame);

private:
    struct Ramp {
        int32 track;
        int32 knob;
        float from;
        float to;
        int64 start;
        int64 until;
    };

    static float _ValueAt(const Ramp& ramp, int64 frame);
    void _Remove(int32 index);

    std::vector<Ramp> fRamps; // the first fCount run
    int32 fCount = 0;
};

#endif
