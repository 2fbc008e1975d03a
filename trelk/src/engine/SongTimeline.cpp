// Making a song's events step by step. The order and the frames are those
// of the whole list sorted by frame and type: at a step, its step length
// (when the tempo changes), the step, the stops in track order, the starts
// in track order; at the end, the stops of the notes still sounding.
#include <SongTimeline.h>

#include <algorithm>
#include <cmath>

SongTimeline::SongTimeline(const Song& song, int32 sampleRate)
    : fTrackCount(static_cast<int32>(song.tracks.size())),
      fStepsPerBeat(song.stepsPerBeat),
      fSampleRate(sampleRate),
      fSongTempo(song.tempo)
{
    // Each pattern's steps once, however many sections play it.
    std::vector<std::vector<uint32>> patternStart(song.tracks.size());
    for (size_t t = 0; t < song.tracks.size(); t++) {
        for (const SongPattern& pattern : song.tracks[t].patterns) {
            patternStart[t].push_back(static_cast<uint32>(fSteps.size()));
            fSteps.insert(fSteps.end(), pattern.steps.begin(), pattern.steps.end());
        }
    }
    // A section without steps (which SongFile refuses) is left out; its
    // tempo goes to the next section that keeps its own.
    double carriedTempo = 0;
    for (const SongSection& section : song.arrangement) {
        if (section.repeat <= 0 || section.length <= 0) {
            if (section.tempo > 0)
                carriedTempo = section.tempo;
            continue;
        }
        Section compiled = {section.tempo > 0 ? section.tempo : carriedTempo, section.repeat,
            section.length, static_cast<uint32>(fPlays.size()), 0};
        carriedTempo = 0;
        // In track order, one play per track, as SongFile gives them.
        std::vector<SongSection::Play> plays = section.plays;
        std::stable_sort(plays.begin(), plays.end());
        for (size_t p = 0; p < plays.size(); p++) {
            const SongSection::Play& play = plays[p];
            if (play.track < 0 || play.track >= fTrackCount || play.pattern < 0
                || static_cast<size_t>(play.pattern) >= patternStart[play.track].size()
                || (p > 0 && plays[p - 1].track == play.track))
                continue;
            const SongPattern& pattern = song.tracks[play.track].patterns[play.pattern];
            fPlays.push_back({play.track, patternStart[play.track][play.pattern],
                static_cast<uint32>(pattern.steps.size())});
            compiled.playCount++;
        }
        fSections.push_back(compiled);
    }

    // The length: the steps' positions added up exactly as a pass adds
    // them, so that the last frame is the one the pass reaches.
    double tempo = fSongTempo;
    double stepLength = trelk_step_length(tempo, fStepsPerBeat, fSampleRate);
    double position = 0;
    for (const Section& section : fSections) {
        if (section.tempo > 0 && section.tempo != tempo) {
            tempo = section.tempo;
            stepLength = trelk_step_length(tempo, fStepsPerBeat, fSampleRate);
        }
        const int64 steps = static_cast<int64>(section.repeat) * section.length;
        for (int64 s = 0; s < steps; s++)
            position += stepLength;
    }
    fEnd = std::llround(position);
    fLength = fEnd + std::llround(song.tail * fSampleRate);

    fSounding.resize(fTrackCount);
    fNotes.resize(2 * static_cast<size_t>(fTrackCount));
    // At most: a step length, the step, and a stop and a start per track.
    fPending.reserve(2 + 2 * static_cast<size_t>(fTrackCount));
    fStarts.reserve(fTrackCount);
    Rewind();
}

void SongTimeline::Rewind()
{
    fSection = 0;
    fRepeat = 0;
    fStep = 0;
    fPosition = 0;
    fTempo = fSongTempo;
    fStepLength = trelk_step_length(fTempo, fStepsPerBeat, fSampleRate);
    std::fill(fSounding.begin(), fSounding.end(), Sounding());
    fPending.clear();
    fStarts.clear();
    fNextPending = 0;
    fPhase = fSections.empty() ? kEnd : kSteps;
    // The step length goes to every track before the first block.
    fPending.push_back({0, TimelineEvent::kStepLength, -1, static_cast<float>(fStepLength), 0,
        nullptr});
}

int64 SongTimeline::NextFrame()
{
    if (fNextPending == fPending.size())
        _Fill();
    return fNextPending < fPending.size() ? fPending[fNextPending].frame : Timeline::kNoEvent;
}

const TimelineEvent* SongTimeline::Next()
{
    if (NextFrame() == Timeline::kNoEvent)
        return nullptr;
    return &fPending[fNextPending++];
}

const SongTimeline::Play* SongTimeline::_FindPlay(const Section& section, int32 track) const
{
    const Play* first = fPlays.data() + section.firstPlay;
    const Play* last = first + section.playCount;
    const Play* found = std::lower_bound(first, last, track,
        [](const Play& play, int32 t) { return play.track < t; });
    return found != last && found->track == track ? found : nullptr;
}

const SongStep& SongTimeline::_StepOf(const Play* play, int32 step) const
{
    if (play == nullptr || static_cast<uint32>(step) >= play->size)
        return fRest;
    return fSteps[play->first + step];
}

bool SongTimeline::_NextIsTie(const Play* play, int32 track) const
{
    const Section& section = fSections[fSection];
    if (fStep + 1 < section.length)
        return _StepOf(play, fStep + 1).kind == SongStep::kTie;
    if (fRepeat + 1 < section.repeat)
        return _StepOf(play, 0).kind == SongStep::kTie;
    if (fSection + 1 == fSections.size())
        return false;
    const Section& following = fSections[fSection + 1];
    return _StepOf(_FindPlay(following, track), 0).kind == SongStep::kTie;
}

void SongTimeline::_PlayStep(int32 track, const SongStep& step, int64 frame, bool tiedOn)
{
    Sounding& now = fSounding[track];
    switch (step.kind) {
    case SongStep::kTie:
        // A tie with nothing sounding is a rest; with a note sounding, the
        // note was made held when it started.
        break;
    case SongStep::kRest:
        if (now.note != nullptr) {
            fPending.push_back({frame, TimelineEvent::kStop, track, 0.0f, now.note->noteNumber,
                nullptr});
            now.note = nullptr;
            now.slide = false;
        }
        break;
    case SongStep::kNote: {
        // A note that slides goes straight into the next one; any other is
        // released first.
        if (now.note != nullptr && !now.slide)
            fPending.push_back({frame, TimelineEvent::kStop, track, 0.0f, now.note->noteNumber,
                nullptr});
        Note& note = fNotes[2 * static_cast<size_t>(track) + now.nextNote];
        now.nextNote ^= 1;
        note = Note(step.note, step.volume, step.slide || tiedOn ? Note::kHeld : 0);
        now.note = &note;
        now.slide = step.slide;
        fStarts.push_back({frame, TimelineEvent::kStart, track, 0.0f, step.note, &note});
        break;
    }
    }
}

void SongTimeline::_Fill()
{
    fPending.clear();
    fStarts.clear();
    fNextPending = 0;
    if (fPhase == kDone)
        return;
    if (fPhase == kEnd) {
        for (int32 t = 0; t < fTrackCount; t++) {
            if (fSounding[t].note != nullptr) {
                fPending.push_back({fEnd, TimelineEvent::kStop, t, 0.0f,
                    fSounding[t].note->noteNumber, nullptr});
            }
        }
        fPhase = kDone;
        return;
    }

    const Section& section = fSections[fSection];
    const int64 frame = std::llround(fPosition);
    const bool sectionStarts = fRepeat == 0 && fStep == 0;
    if (sectionStarts && section.tempo > 0 && section.tempo != fTempo) {
        fTempo = section.tempo;
        fStepLength = trelk_step_length(fTempo, fStepsPerBeat, fSampleRate);
        fPending.push_back({frame, TimelineEvent::kStepLength, -1,
            static_cast<float>(fStepLength), 0, nullptr});
    }
    fPending.push_back({frame, TimelineEvent::kStep, -1, 0.0f, 0, nullptr});

    const Play* plays = fPlays.data() + section.firstPlay;
    const Play* playsEnd = plays + section.playCount;
    if (sectionStarts) {
        // Every track: those that play nothing here rest, which stops
        // what they had sounding. After this step they stay silent, so
        // the other steps visit only the tracks that play.
        const Play* play = plays;
        for (int32 t = 0; t < fTrackCount; t++) {
            const Play* mine = play != playsEnd && play->track == t ? play++ : nullptr;
            const SongStep& step = _StepOf(mine, fStep);
            _PlayStep(t, step, frame, step.kind == SongStep::kNote && _NextIsTie(mine, t));
        }
    } else {
        for (const Play* play = plays; play != playsEnd; play++) {
            const SongStep& step = _StepOf(play, fStep);
            _PlayStep(play->track, step, frame,
                step.kind == SongStep::kNote && _NextIsTie(play, play->track));
        }
    }
    fPending.insert(fPending.end(), fStarts.begin(), fStarts.end());

    // On to the next step.
    fPosition += fStepLength;
    if (++fStep < section.length)
        return;
    fStep = 0;
    if (++fRepeat < section.repeat)
        return;
    fRepeat = 0;
    if (++fSection == fSections.size())
        fPhase = kEnd;
}
