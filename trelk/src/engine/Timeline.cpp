// Building timelines, and compiling songs into them.
#include <Timeline.h>

#include <Song.h>

#include <algorithm>
#include <cmath>

void Timeline::Reset(int32 trackCount)
{
    fTrackCount = trackCount;
    fLength = 0;
    fEvents.clear();
    fNotes.clear();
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

Note* Timeline::AddStart(int64 frame, int32 track, int32 noteNumber, float volume, int32 flags)
{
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
            return a.type < b.type;
        });
}

void compile_song(const Song& song, Timeline* timeline)
{
    const int32 trackCount = static_cast<int32>(song.tracks.size());
    timeline->Reset(trackCount);

    struct Sounding {
        Note* note = nullptr;
        bool slide = false;
    };
    std::vector<Sounding> sounding(trackCount);

    double tempo = song.tempo;
    double stepLength = trelk_step_length(tempo, song.stepsPerBeat);
    // The exact position of the next step in samples; each step starts on
    // the frame nearest to it, so rounding never accumulates.
    double position = 0;
    timeline->AddStepLength(0, stepLength);

    for (const SongSection& section : song.arrangement) {
        if (section.tempo > 0 && section.tempo != tempo) {
            tempo = section.tempo;
            stepLength = trelk_step_length(tempo, song.stepsPerBeat);
            timeline->AddStepLength(std::llround(position), stepLength);
        }
        for (int32 repeat = 0; repeat < section.repeat; repeat++) {
            for (int32 step = 0; step < section.length; step++) {
                const int64 frame = std::llround(position);
                timeline->AddStep(frame);
                for (int32 t = 0; t < trackCount; t++) {
                    SongStep rest;
                    const SongStep* current = &rest;
                    int32 patternIndex = section.PatternOf(t);
                    if (patternIndex >= 0) {
                        const SongPattern& pattern = song.tracks[t].patterns[patternIndex];
                        if (step < static_cast<int32>(pattern.steps.size()))
                            current = &pattern.steps[step];
                    }
                    Sounding& now = sounding[t];
                    switch (current->kind) {
                    case SongStep::kTie:
                        // A tie with nothing sounding is a rest.
                        if (now.note != nullptr)
                            now.note->octFlags |= Note::kHeld;
                        break;
                    case SongStep::kRest:
                        if (now.note != nullptr) {
                            timeline->AddStop(frame, t, now.note->noteNumber);
                            now = Sounding();
                        }
                        break;
                    case SongStep::kNote:
                        // A note that slides goes straight into the next one;
                        // any other is released first.
                        if (now.note != nullptr && !now.slide)
                            timeline->AddStop(frame, t, now.note->noteNumber);
                        now.note = timeline->AddStart(frame, t, current->note, current->volume,
                            current->slide ? Note::kHeld : 0);
                        now.slide = current->slide;
                        break;
                    }
                }
                position += stepLength;
            }
        }
    }

    const int64 end = std::llround(position);
    for (int32 t = 0; t < trackCount; t++) {
        if (sounding[t].note != nullptr)
            timeline->AddStop(end, t, sounding[t].note->noteNumber);
    }
    timeline->Finish(end + std::llround(song.tail * kTrelkSampleRate));
}
