// A song's timeline built the plain way, as a whole list of events sorted
// by frame and type, with every note's held flag set by the ties that
// follow it: what the engine's step-by-step timeline must give, event for
// event. For tests and the song fuzzer only; it costs memory in the song's
// length.
#ifndef TRELK_TEST_LISTED_SONG_H
#define TRELK_TEST_LISTED_SONG_H

#include <Song.h>
#include <Timeline.h>

#include <cmath>
#include <vector>

inline void list_song(const Song& song, Timeline* timeline,
    int32 sampleRate = kTrelkDefaultSampleRate)
{
    const int32 trackCount = static_cast<int32>(song.tracks.size());
    timeline->Reset(trackCount);
    std::vector<Note*> sounding(trackCount, nullptr);
    std::vector<bool> slides(trackCount, false);
    double tempo = song.tempo;
    double stepLength = trelk_step_length(tempo, song.stepsPerBeat, sampleRate);
    double position = 0;
    timeline->AddStepLength(0, stepLength);
    for (const SongSection& section : song.arrangement) {
        if (section.tempo > 0 && section.tempo != tempo) {
            tempo = section.tempo;
            stepLength = trelk_step_length(tempo, song.stepsPerBeat, sampleRate);
            timeline->AddStepLength(std::llround(position), stepLength);
        }
        for (int32 repeat = 0; repeat < section.repeat; repeat++) {
            for (int32 step = 0; step < section.length; step++) {
                const int64 frame = std::llround(position);
                timeline->AddStep(frame);
                for (int32 t = 0; t < trackCount; t++) {
                    SongStep current;
                    int32 pattern = section.PatternOf(t);
                    const std::vector<SongStep>* steps
                        = pattern >= 0 ? &song.tracks[t].patterns[pattern].steps : nullptr;
                    if (steps != nullptr && step < static_cast<int32>(steps->size()))
                        current = (*steps)[step];
                    if (current.kind == SongStep::kTie && sounding[t] != nullptr) {
                        sounding[t]->octFlags |= Note::kHeld;
                    } else if (current.kind == SongStep::kRest && sounding[t] != nullptr) {
                        timeline->AddStop(frame, t, sounding[t]->noteNumber);
                        sounding[t] = nullptr;
                        slides[t] = false;
                    } else if (current.kind == SongStep::kNote) {
                        if (sounding[t] != nullptr && !slides[t])
                            timeline->AddStop(frame, t, sounding[t]->noteNumber);
                        sounding[t] = timeline->AddStart(frame, t, current.note, current.volume,
                            current.slide ? Note::kHeld : 0);
                        slides[t] = current.slide;
                    }
                }
                position += stepLength;
            }
        }
    }
    const int64 end = std::llround(position);
    for (int32 t = 0; t < trackCount; t++) {
        if (sounding[t] != nullptr)
            timeline->AddStop(end, t, sounding[t]->noteNumber);
    }
    timeline->Finish(end + std::llround(song.tail * sampleRate));
}

// Whether two events say the same to the tracks (a start's note by its
// number, level and flags).
inline bool same_event(const TimelineEvent& a, const TimelineEvent& b)
{
    if (a.frame != b.frame || a.type != b.type || a.track != b.track || a.value != b.value)
        return false;
    if (a.type == TimelineEvent::kStop)
        return a.noteNumber == b.noteNumber;
    if (a.type == TimelineEvent::kStart)
        return a.note->noteNumber == b.note->noteNumber && a.note->volume == b.note->volume
            && a.note->octFlags == b.note->octFlags;
    return true;
}

#endif
