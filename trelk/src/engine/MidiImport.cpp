// A MIDI file written as a song. What a MIDI render sends a track of one
// note at a time (compile_midi): every note held, started at its note-on
// and stopped at its note-off, a newer note replacing the one that sounds
// without a stop. What a song sends (SongTimeline): a plain note is not
// held, so the synth closes its gate after an eighth of a step; a note
// followed by a tie, or one that slides, is held; the next note stops it
// unless it slides. So every note is written held: one of two steps or
// more by its ties, one of a single step with a slide. A slide into the
// next note skips the stop a MIDI render sends there, which the synth does
// not hear: a release followed on the same frame by a note start leaves
// its amplifier attacking from the gain it has, as the start alone does.
#include <MidiImport.h>

#include <Song.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// A fraction of a step within which a note lies on the step: far below a
// frame at every tempo and rate a song may have.
constexpr double kOnStep = 1e-6;
// A song's bar lines, for the reader: four beats.
constexpr int32 kBeatsPerBar = 4;

// A stretch of constant tempo: where it starts in the file and on the
// song's grid.
struct Stretch {
    double seconds;
    double stepSeconds;
    double tempo; // as the song writes it, within a song's range
    int64 firstStep;
};

struct WrittenNote {
    int64 start;
    int64 end; // the first step it does not reach; -1 while it sounds
    uint8 number;
    float volume;
};

struct GridPlace {
    int64 step;
    bool onStep;
};

class Grid {
public:
    Grid(const MidiFile& file, int32 stepsPerBeat, MidiImportCounts* counts)
    {
        auto stretch_at = [&](double seconds, uint32 tempo, int64 step) {
            const double beats = 60e6 / tempo;
            double written = std::clamp(beats, kSongMinTempo, kSongMaxTempo);
            if (written != beats)
                counts->temposLimited++;
            // The grid is the song's: a tempo beyond a song's range is
            // placed on the steps the song plays (its notes moved), not on
            // steps so short that a day of them would not fit in memory.
            return Stretch{seconds, 60.0 / (written * stepsPerBeat), written, step};
        };
        uint32 tempo = file.TempoAt(0);
        fStretches.push_back(stretch_at(0, tempo, 0));
        for (const MidiTempoEvent& change : file.Tempos()) {
            if (change.tick == 0 || change.microsecondsPerQuarter == tempo)
                continue;
            tempo = change.microsecondsPerQuarter;
            const double seconds = file.Seconds(change.tick);
            const GridPlace place = Place(seconds);
            if (!place.onStep)
                counts->temposMoved++;
            // A stretch that the grid leaves without a step gives way to
            // the tempo after it.
            while (!fStretches.empty() && fStretches.back().firstStep >= place.step)
                fStretches.pop_back();
            fStretches.push_back(stretch_at(seconds, tempo, place.step));
        }
    }

    // The step nearest a time of the file, and whether it lies on it.
    GridPlace Place(double seconds) const
    {
        auto after = std::upper_bound(fStretches.begin(), fStretches.end(), seconds,
            [](double s, const Stretch& stretch) { return s < stretch.seconds; });
        const Stretch& stretch = after == fStretches.begin() ? fStretches.front() : *(after - 1);
        const double steps = std::max(0.0, (seconds - stretch.seconds) / stretch.stepSeconds);
        const double nearest = std::round(steps);
        return {stretch.firstStep + static_cast<int64>(nearest),
            std::fabs(steps - nearest) <= kOnStep};
    }

    const std::vector<Stretch>& Stretches() const { return fStretches; }

private:
    std::vector<Stretch> fStretches;
};

// The shortest decimal that the song reader (a double, then a float) reads
// back as the volume.
std::string volume_text(float volume)
{
    char text[32];
    for (int digits = 1; digits <= 9; digits++) {
        snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(volume));
        if (static_cast<float>(strtod(text, nullptr)) == volume)
            break;
    }
    return text;
}

// One track's notes on the grid, as a track of one note at a time plays
// them: a note-on replaces the note that sounds, a note-off stops only the
// note that sounds.
std::vector<WrittenNote> place_notes(const MidiFile& file, const Grid& grid,
    const MidiImportTrack& track, MidiImportCounts* counts)
{
    std::vector<WrittenNote> notes;
    int32 sounding = -1;
    bool moved = false;
    for (const MidiNoteEvent& event : file.Notes()) {
        if (event.channel + 1 != track.channel)
            continue;
        const GridPlace place = grid.Place(file.Seconds(event.tick));
        if (event.on) {
            if (sounding >= 0) {
                counts->cutShort++;
                counts->moved += moved ? 1 : 0;
            }
            // A note that the grid (or a newer note) leaves reaching past
            // this one's start ends there; one left without a step is gone.
            if (!notes.empty() && (notes.back().end < 0 || notes.back().end > place.step)) {
                notes.back().end = place.step;
                if (notes.back().end <= notes.back().start)
                    notes.pop_back();
            }
            notes.push_back({place.step, -1, event.note, event.velocity / 127.0f});
            sounding = event.note;
            moved = !place.onStep;
            counts->notes++;
        } else if (event.note == sounding) {
            WrittenNote& note = notes.back();
            note.end = place.step;
            if (!place.onStep)
                moved = true;
            // A note lasts at least a step.
            if (note.end <= note.start) {
                note.end = note.start + 1;
                moved = true;
            }
            counts->moved += moved ? 1 : 0;
            sounding = -1;
        }
    }
    if (sounding >= 0)
        counts->moved += moved ? 1 : 0;
    return notes;
}

// The steps of one track from step first to step last (exclusive), with a
// bar line every bar from first; empty when the track is silent there.
std::string pattern_text(const std::vector<WrittenNote>& notes, size_t* next, int64 first,
    int64 last, int32 stepsPerBar, bool poly)
{
    // Notes that ended before this stretch are passed.
    while (*next < notes.size() && notes[*next].end <= first)
        (*next)++;
    std::string text;
    size_t kept = 0; // the text up to the last step that is not a rest
    size_t at = *next;
    for (int64 step = first; step < last; step++) {
        while (at < notes.size() && notes[at].end <= step)
            at++;
        if (step > first)
            text += (step - first) % stepsPerBar == 0 ? " | " : " ";
        if (at == notes.size() || notes[at].start > step) {
            text += '.';
            continue;
        }
        const WrittenNote& note = notes[at];
        if (note.start == step) {
            text += note_name(note.number);
            if (note.volume != 1.0f)
                text += ":" + volume_text(note.volume);
            if (!poly && note.end - note.start == 1)
                text += '~';
        } else {
            text += '-';
        }
        kept = text.size();
    }
    *next = at;
    text.resize(kept);
    return text;
}

} // namespace

uint16 midi_channels_with_notes(const MidiFile& file)
{
    uint16 channels = 0;
    for (const MidiNoteEvent& event : file.Notes()) {
        if (event.on)
            channels |= midi_channel_bit(event.channel + 1);
    }
    return channels;
}

bool midi_import(const MidiFile& file, int32 stepsPerBeat,
    const std::vector<MidiImportTrack>& tracks, ordered_json* song, MidiImportCounts* counts,
    std::string* why)
{
    if (stepsPerBeat < 1 || stepsPerBeat > 32) {
        *why = "the steps per beat are 1 to 32";
        return false;
    }
    // What a song may last, checked before a step is made.
    constexpr double kMaxSeconds = 24 * 60 * 60;
    if (!(file.Seconds(file.EndTick()) <= kMaxSeconds)) {
        *why = "the file would last more than 24 hours";
        return false;
    }
    *counts = MidiImportCounts();
    Grid grid(file, stepsPerBeat, counts);

    std::vector<std::vector<WrittenNote>> notes;
    int64 end = std::max<int64>(1, grid.Place(file.Seconds(file.EndTick())).step);
    for (const MidiImportTrack& track : tracks) {
        notes.push_back(place_notes(file, grid, track, counts));
        if (!notes.back().empty()) {
            const WrittenNote& last = notes.back().back();
            end = std::max(end, last.end < 0 ? last.start + 1 : last.end);
        }
    }
    // What still sounds at the file's end stops there.
    for (std::vector<WrittenNote>& written : notes) {
        if (!written.empty() && written.back().end < 0)
            written.back().end = end;
    }

    bool poly = false;
    ordered_json trackList = ordered_json::array();
    for (const MidiImportTrack& track : tracks) {
        ordered_json made = ordered_json::object();
        made["name"] = track.name;
        made["kind"] = track.kind;
        if (track.poly) {
            made["poly"] = true;
            poly = true;
        }
        // Before the patterns, where a resave writes the settings the
        // track saves; an empty message is what the kind starts with.
        made["settings"] = track.hasSettings ? message_to_json(track.settings)
                                             : message_to_json(BMessage());
        made["patterns"] = ordered_json::object();
        trackList.push_back(std::move(made));
    }

    std::vector<Stretch> stretches = grid.Stretches();
    while (stretches.size() > 1 && stretches.back().firstStep >= end)
        stretches.pop_back();
    ordered_json arrangement = ordered_json::array();
    std::vector<size_t> next(tracks.size(), 0);
    const int32 stepsPerBar = kBeatsPerBar * stepsPerBeat;
    for (size_t s = 0; s < stretches.size(); s++) {
        const int64 stretchEnd = s + 1 < stretches.size() ? stretches[s + 1].firstStep : end;
        for (int64 first = stretches[s].firstStep; first < stretchEnd;
             first += kSongMaxPatternSteps) {
            const int64 last = std::min(stretchEnd, first + kSongMaxPatternSteps);
            const std::string pattern = "s" + std::to_string(arrangement.size() + 1);
            ordered_json plays = ordered_json::object();
            for (size_t t = 0; t < tracks.size(); t++) {
                std::string text
                    = pattern_text(notes[t], &next[t], first, last, stepsPerBar, tracks[t].poly);
                if (text.empty())
                    continue;
                trackList[t]["patterns"][pattern] = std::move(text);
                plays[tracks[t].name] = pattern;
            }
            ordered_json section = ordered_json::object();
            if (!plays.empty())
                section["play"] = std::move(plays);
            section["length"] = last - first;
            section["tempo"] = stretches[s].tempo;
            arrangement.push_back(std::move(section));
        }
    }
    counts->sections = static_cast<int64>(arrangement.size());
    counts->steps = end;

    ordered_json& out = *song;
    out = ordered_json::object();
    out["format"] = "trelk-song";
    // Version 1 unless the song uses what only version 2 has.
    out["version"] = poly ? 2 : 1;
    out["tempo"] = stretches.front().tempo;
    out["steps-per-beat"] = stepsPerBeat;
    out["tracks"] = std::move(trackList);
    out["arrangement"] = std::move(arrangement);
    return true;
}
