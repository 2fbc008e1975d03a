// Making a song's events step by step. The order and the frames are those
// of the whole list sorted by frame and type: at a step, its step length
// (when the tempo changes), the step, the stops in track order, the starts
// in track order; at the end, the stops of the notes still sounding.
#include <SongTimeline.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace {

constexpr float kUnknown = std::numeric_limits<float>::quiet_NaN();

} // namespace

SongTimeline::SongTimeline(const Song& song, int32 sampleRate)
    : fTrackCount(static_cast<int32>(song.tracks.size())),
      fStepsPerBeat(song.stepsPerBeat),
      fSampleRate(sampleRate),
      fSongTempo(song.tempo)
{
    // One slot for each knob of a track that a bound lane turns.
    std::map<std::pair<int32, int32>, uint32> slotOf;
    auto slot = [&](int32 track, int32 knob) {
        auto found = slotOf.emplace(std::make_pair(track, knob), static_cast<uint32>(fSlots.size()));
        if (found.second)
            fSlots.push_back({track, knob, kUnknown, -1});
        return found.first->second;
    };

    // Each pattern's steps and lanes once, however many sections play it.
    struct LaneRange {
        uint32 first;
        uint32 count;
    };
    std::vector<std::vector<uint32>> patternStart(song.tracks.size());
    std::vector<std::vector<LaneRange>> patternLanes(song.tracks.size());
    for (size_t t = 0; t < song.tracks.size(); t++) {
        for (const SongPattern& pattern : song.tracks[t].patterns) {
            patternStart[t].push_back(static_cast<uint32>(fSteps.size()));
            fSteps.insert(fSteps.end(), pattern.steps.begin(), pattern.steps.end());
            LaneRange range = {static_cast<uint32>(fLanes.size()), 0};
            for (const SongLane& lane : pattern.lanes) {
                if (lane.knobIndex < 0 || lane.entries.size() != pattern.steps.size())
                    continue;
                fLanes.push_back({slot(static_cast<int32>(t), lane.knobIndex),
                    static_cast<uint32>(fLaneSteps.size())});
                _MakeLaneSteps(lane);
                range.count++;
            }
            patternLanes[t].push_back(range);
        }
        for (const SongAutomation& automation : song.tracks[t].automation) {
            if (automation.knobIndex < 0 || automation.points.empty())
                continue;
            Automation made = {slot(static_cast<int32>(t), automation.knobIndex),
                static_cast<uint32>(fPoints.size()),
                static_cast<uint32>(automation.points.size()), 0, false};
            for (const SongAutomationPoint& point : automation.points) {
                fPoints.push_back({(point.bar - 1.0) * song.StepsPerBar(), point.value,
                    point.curve == SongAutomationPoint::kLinearCurve});
            }
            // In order of position, as the song gives them.
            std::stable_sort(fPoints.begin() + made.firstPoint, fPoints.end(),
                [](const Point& a, const Point& b) { return a.position < b.position; });
            fAutomation.push_back(made);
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
            const LaneRange& lanes = patternLanes[play.track][play.pattern];
            fPlays.push_back({play.track, patternStart[play.track][play.pattern],
                static_cast<uint32>(pattern.steps.size()), lanes.first, lanes.count});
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
    size_t polyTracks = 0;
    for (const SongTrack& track : song.tracks) {
        fPoly.push_back(track.poly);
        polyTracks += track.poly ? 1 : 0;
    }
    // At most: a step length, the step, a stop and a start per track, an
    // event per pattern lane, per song lane one at the step's start and
    // two for each of its points inside the step, and per poly track the
    // stops of every note number that slid into its sounding note.
    const size_t songLaneRoom = 2 * (fAutomation.size() + fPoints.size());
    const size_t slidRoom = polyTracks * Sounding().slidFrom.size();
    fPending.reserve(2 + 2 * static_cast<size_t>(fTrackCount) + fLanes.size() + songLaneRoom
        + slidRoom);
    fLater.reserve(songLaneRoom);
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
    fSongStep = 0;
    for (Slot& slot : fSlots) {
        slot.sent = kUnknown;
        slot.heldAt = -1;
    }
    for (Automation& automation : fAutomation) {
        automation.next = 0;
        automation.held = false;
    }
    fPending.clear();
    fLater.clear();
    fStarts.clear();
    fNextPending = 0;
    fPhase = fSections.empty() ? kEnd : kSteps;
    // The step length goes to every track before the first block.
    fPending.push_back({0, TimelineEvent::kStepLength, -1, static_cast<float>(fStepLength), 0,
        nullptr});
}

void SongTimeline::_MakeLaneSteps(const SongLane& lane)
{
    const size_t first = fLaneSteps.size();
    const size_t count = lane.entries.size();
    fLaneSteps.resize(first + count, {SongLaneEntry::kKeep, 0.0f, 0.0f});
    LaneStep* steps = &fLaneSteps[first];
    // A run of ramps goes from the step before it, with the lane's number
    // before the run, to the lane's next number, through every step
    // between; steps left without a number after them keep their value.
    int64 lastNumber = -1;
    int64 rampFrom = -1;
    for (size_t i = 0; i < count; i++) {
        const SongLaneEntry& entry = lane.entries[i];
        if (entry.kind == SongLaneEntry::kSet) {
            steps[i] = {SongLaneEntry::kSet, entry.value, entry.value};
            if (rampFrom >= 0) {
                const double from = lane.entries[lastNumber].value;
                const double span = static_cast<double>(static_cast<int64>(i) - rampFrom);
                for (int64 k = rampFrom; k < static_cast<int64>(i); k++) {
                    const double done = (k - rampFrom) / span;
                    const double next = (k + 1 - rampFrom) / span;
                    steps[k] = {SongLaneEntry::kRamp,
                        static_cast<float>(from + (entry.value - from) * done),
                        static_cast<float>(from + (entry.value - from) * next)};
                }
            }
            lastNumber = static_cast<int64>(i);
            rampFrom = -1;
        } else if (entry.kind == SongLaneEntry::kRamp && rampFrom < 0 && lastNumber >= 0) {
            rampFrom = static_cast<int64>(i) - 1;
        }
    }
}

int64 SongTimeline::_FrameAt(double position) const
{
    return std::llround(fPosition + (position - static_cast<double>(fSongStep)) * fStepLength);
}

void SongTimeline::_AddKnob(int64 frame, uint32 slotIndex, float value)
{
    Slot& slot = fSlots[slotIndex];
    if (slot.sent == value)
        return;
    slot.sent = value;
    TimelineEvent event = {frame, TimelineEvent::kKnob, slot.track, value, slot.knob, nullptr};
    if (frame > std::llround(fPosition))
        fLater.push_back(event);
    else
        fPending.push_back(event);
}

void SongTimeline::_AddRamp(int64 frame, int64 until, uint32 slotIndex, float from, float to)
{
    if (until <= frame) {
        _AddKnob(frame, slotIndex, from);
        return;
    }
    Slot& slot = fSlots[slotIndex];
    slot.sent = kUnknown;
    TimelineEvent event
        = {frame, TimelineEvent::kRamp, slot.track, from, slot.knob, nullptr, to, until};
    if (frame > std::llround(fPosition))
        fLater.push_back(event);
    else
        fPending.push_back(event);
}

void SongTimeline::_PlayLanes(const Play* plays, const Play* playsEnd, int64 frame)
{
    const int64 next = std::llround(fPosition + fStepLength);
    for (const Play* play = plays; play != playsEnd; play++) {
        if (static_cast<uint32>(fStep) >= play->size)
            continue;
        for (uint32 l = 0; l < play->laneCount; l++) {
            const Lane& lane = fLanes[play->firstLane + l];
            fSlots[lane.slot].heldAt = fSongStep;
            const LaneStep& step = fLaneSteps[lane.first + fStep];
            if (step.kind == SongLaneEntry::kSet)
                _AddKnob(frame, lane.slot, step.from);
            else if (step.kind == SongLaneEntry::kRamp)
                _AddRamp(frame, next, lane.slot, step.from, step.to);
        }
    }
    for (Automation& automation : fAutomation) {
        if (fSlots[automation.slot].heldAt == fSongStep) {
            automation.held = true;
            continue;
        }
        _PlayAutomation(automation);
    }
}

// A song lane over the present step: from its start to the next step's,
// point by point. At a point the knob takes the point's value, set there
// or as the start of the ramp to the next point; a step that a pattern
// lane held before sets the song lane's value again.
void SongTimeline::_PlayAutomation(Automation& automation)
{
    const Point* points = fPoints.data() + automation.firstPoint;
    const uint32 count = automation.pointCount;
    const double start = static_cast<double>(fSongStep);
    const double end = start + 1.0;
    uint32& next = automation.next;
    double at = start;
    bool setValue = automation.held;
    automation.held = false;
    for (;;) {
        while (next < count && points[next].position <= at) {
            at = std::max(at, points[next].position);
            next++;
            setValue = true;
        }
        if (next > 0 && next < count && points[next].linear) {
            const Point& before = points[next - 1];
            const Point& after = points[next];
            const double to = std::min(end, after.position);
            auto value = [&](double position) {
                const double done = (position - before.position) / (after.position - before.position);
                return static_cast<float>(before.value + (after.value - before.value) * done);
            };
            _AddRamp(_FrameAt(at), _FrameAt(to), automation.slot, value(at), value(to));
            setValue = false;
            if (after.position >= end)
                return;
            at = after.position;
            continue;
        }
        if (setValue && next > 0)
            _AddKnob(_FrameAt(at), automation.slot, points[next - 1].value);
        setValue = false;
        if (next < count && points[next].position < end) {
            at = points[next].position;
            continue;
        }
        return;
    }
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
            _StopSounding(track, frame);
            now.note = nullptr;
            now.slide = false;
        }
        break;
    case SongStep::kNote: {
        // A note that slides goes straight into the next one; any other is
        // released first. On a poly track the note that slides sounds on
        // beside the next one, and stops with it.
        if (now.note != nullptr && !now.slide)
            _StopSounding(track, frame);
        else if (now.note != nullptr && fPoly[track])
            now.slidFrom.set(static_cast<size_t>(now.note->noteNumber) % now.slidFrom.size());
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

void SongTimeline::_StopSounding(int32 track, int64 frame)
{
    Sounding& now = fSounding[track];
    const int32 sounding = now.note->noteNumber;
    fPending.push_back({frame, TimelineEvent::kStop, track, 0.0f, sounding, nullptr});
    if (now.slidFrom.none())
        return;
    // The note sounding was struck again after its slide: one stop ends it.
    for (int32 n = 0; n < static_cast<int32>(now.slidFrom.size()); n++) {
        if (now.slidFrom[static_cast<size_t>(n)] && n != sounding)
            fPending.push_back({frame, TimelineEvent::kStop, track, 0.0f, n, nullptr});
    }
    now.slidFrom.reset();
}

void SongTimeline::_Fill()
{
    fPending.clear();
    fStarts.clear();
    fLater.clear();
    fNextPending = 0;
    if (fPhase == kDone)
        return;
    if (fPhase == kEnd) {
        for (int32 t = 0; t < fTrackCount; t++) {
            if (fSounding[t].note != nullptr)
                _StopSounding(t, fEnd);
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
    // The knobs first, so that a note starts with its step's.
    if (!fSlots.empty())
        _PlayLanes(plays, playsEnd, frame);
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
    // Events inside the step, in frame order (by insertion: they are few,
    // and a sort might allocate).
    for (size_t i = 1; i < fLater.size(); i++) {
        for (size_t j = i; j > 0 && fLater[j].frame < fLater[j - 1].frame; j--)
            std::swap(fLater[j], fLater[j - 1]);
    }
    fPending.insert(fPending.end(), fLater.begin(), fLater.end());

    // On to the next step.
    fSongStep++;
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
