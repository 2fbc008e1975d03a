// Ramps of knobs, and the pieces a track with moving knobs renders in.
#include <KnobRamps.h>

#include <Timeline.h>
#include <Track.h>

#include <algorithm>

KnobRamps::KnobRamps(int32 room) : fRamps(std::max<int32>(room, 0))
{
}

float KnobRamps::_ValueAt(const Ramp& ramp, int64 frame)
{
    const double span = static_cast<double>(ramp.until - ramp.start);
    const double done = static_cast<double>(frame - ramp.start) / span;
    return static_cast<float>(ramp.from + (static_cast<double>(ramp.to) - ramp.from) * done);
}

void KnobRamps::_Remove(int32 index)
{
    fRamps[index] = fRamps[fCount - 1];
    fCount--;
}

void KnobRamps::End(int32 track, int32 knob)
{
    for (int32 i = 0; i < fCount; i++) {
        if (fRamps[i].track == track && fRamps[i].knob == knob) {
            _Remove(i);
            return;
        }
    }
}

void KnobRamps::Start(Track* track, const TimelineEvent& event)
{
    track->Message(synth_knob_message(event.noteNumber), event.value);
    End(event.track, event.noteNumber);
    if (event.until - event.frame <= kInterval || fCount == static_cast<int32>(fRamps.size()))
        return;
    fRamps[fCount++]
        = {event.track, event.noteNumber, event.value, event.to, event.frame, event.until};
}

void KnobRamps::Process(Track* track, int32 index, float** buffers, int32 count, int32 offset,
    int64 frame)
{
    const int64 end = frame + count;
    int64 at = frame;
    for (;;) {
        // Turn the knobs whose ramp has a point of its grid here (a block
        // may start on one), and find the next cut: the first point of a
        // ramp's grid after here that lies before the ramp's end.
        int64 cut = end;
        for (int32 i = 0; i < fCount;) {
            Ramp& ramp = fRamps[i];
            if (ramp.track != index) {
                i++;
                continue;
            }
            if (at >= ramp.until) {
                _Remove(i);
                continue;
            }
            if (at > ramp.start && (at - ramp.start) % kInterval == 0)
                track->Message(synth_knob_message(ramp.knob), _ValueAt(ramp, at));
            const int64 next = ramp.start + ((at - ramp.start) / kInterval + 1) * kInterval;
            if (next < ramp.until)
                cut = std::min(cut, next);
            i++;
        }
        if (cut > at) {
            track->Process(buffers, static_cast<long>(cut - at),
                offset + static_cast<int>(at - frame));
        }
        if (cut >= end)
            return;
        at = cut;
    }
}
