// Timelines: a list of events, or a song made step by step (SongTimeline).
#include <Timeline.h>

#include <Song.h>
#include <SynthMessage.h>
#include <SongTimeline.h>

#include <algorithm>

// Hands out events in frame order from one of two sources: a list filled by the Add methods, or
// the SongTimeline that compile_song puts in place. While there is a song the reading methods pass
// straight to it and the list is not looked at. A list is built by Reset, then the Add calls, then
// Finish, which sorts it for reading.
Timeline::Timeline() = default;
Timeline::~Timeline() = default;

// A list needs no room, as none of the Add methods makes a ramp event.
int32 Timeline::RampRoom() const
{
    return fSong != nullptr ? fSong->RampRoom() : 0;
}

void Timeline::Rewind()
{
    if (fSong != nullptr)
        fSong->Rewind();
    fNextEvent = 0;
}

// Only looks ahead: the event stays for Next to take, and kNoEvent means none are left.
int64 Timeline::NextFrame()
{
    if (fSong != nullptr)
        return fSong->NextFrame();
    return fNextEvent < fEvents.size() ? fEvents[fNextEvent].frame : kNoEvent;
}

const TimelineEvent* Timeline::Next()
{
    if (fSong != nullptr)
        return fSong->Next();
    return fNextEvent < fEvents.size() ? &fEvents[fNextEvent++] : nullptr;
}

void Timeline::Reset(int32 trackCount)
{
    fTrackCount = trackCount;
    fLength = 0;
    fEvents.clear();
    fNextEvent = 0;
    fNotes.clear();
    fSong.reset();
}

void Timeline::AddStepLength(int64 frame, double samplesPerStep)
{
    fEvents.push_back({frame, TimelineEvent::kStepLength, -1, static_cast<float>(samplesPerStep),
        0, nullptr});
}

void Timeline::AddStep(int64 frame)
{
    fEvents.push_back({frame, TimelineEvent::kStep, -1, 0.0f, 0, nullptr});
}

void Timeline::AddStop(int64 frame, int32 track, int32 noteNumber)
{
    fEvents.push_back({frame, TimelineEvent::kStop, track, 0.0f, noteNumber, nullptr});
}

void Timeline::AddKnob(int64 frame, int32 track, int32 knob, float value)
{
    // The knob's index travels in the event's noteNumber, where TrackPool reads it.
    fEvents.push_back({frame, TimelineEvent::kKnob, track, value, knob, nullptr});
}

void Timeline::AddMidi(int64 frame, int32 track, int32 status, int32 data1, int32 data2)
{
    fEvents.push_back({frame, TimelineEvent::kMidi, track,
        synth_midi_value(status, data1, data2), 0, nullptr});
}

Note* Timeline::AddStart(int64 frame, int32 track, int32 noteNumber, float volume, int32 flags)
{
    // The event keeps this note's address, so notes must stay where they are as fNotes grows.
    fNotes.emplace_back(noteNumber, volume, flags);
    Note* note = &fNotes.back();
    fEvents.push_back({frame, TimelineEvent::kStart, track, 0.0f, noteNumber, note});
    return note;
}

void Timeline::Finish(int64 length)
{
    fLength = length;
    // Stable: events of one frame and type keep the order they were added
    // in (track order for songs, file order for MIDI files).
    std::stable_sort(fEvents.begin(), fEvents.end(),
        [](const TimelineEvent& a, const TimelineEvent& b) {
            if (a.frame != b.frame)
                return a.frame < b.frame;
            // The numeric order of the types decides what comes first within a frame.
            return a.type < b.type;
        });
    fNextEvent = 0;
}

void compile_song(const Song& song, Timeline* timeline, int32 sampleRate)
{
    // Reset drops the song held before, so it has to come ahead of the new one.
    timeline->Reset(static_cast<int32>(song.tracks.size()));
    timeline->fSong = std::make_unique<SongTimeline>(song, sampleRate);
    timeline->fLength = timeline->fSong->Length();
}
