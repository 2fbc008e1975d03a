// Our reader of Standard MIDI Files. Every read goes through a cursor that
// knows the end of its chunk, so a length that lies, a truncated chunk or a
// running status with nothing to run on is reported, never followed.
#include <MidiFile.h>

#include <KnobControllers.h>
#include <Song.h>
#include <Timeline.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint32 kDefaultTempo = 500000; // 120 BPM
constexpr double kMaxSeconds = 24 * 3600.0;
// A track's ticks stay far below what an int64 holds even when every event
// of a 256 MiB file carries the largest delta (2^28 - 1).
constexpr int64 kMaxTick = int64(1) << 56;

std::string at_byte(size_t offset)
{
    return "at byte " + std::to_string(offset) + ": ";
}

uint32 read_be(const uint8* data, size_t count)
{
    uint32 value = 0;
    for (size_t i = 0; i < count; i++)
        value = (value << 8) | data[i];
    return value;
}

struct Cursor {
    const uint8* data;
    size_t position;
    size_t end;

    bool AtEnd() const { return position >= end; }

    bool Byte(uint8* value)
    {
        if (position >= end)
            return false;
        *value = data[position++];
        return true;
    }

    // A variable-length quantity: at most four bytes, seven bits each.
    bool Variable(uint32* value)
    {
        uint32 result = 0;
        for (int i = 0; i < 4; i++) {
            uint8 byte;
            if (!Byte(&byte))
                return false;
            result = (result << 7) | (byte & 0x7F);
            if ((byte & 0x80) == 0) {
                *value = result;
                return true;
            }
        }
        return false;
    }

    bool Skip(uint32 count)
    {
        if (count > end - position)
            return false;
        position += count;
        return true;
    }
};

} // namespace

bool MidiFile::Parse(const void* bytes, size_t size, std::string* why)
{
    *this = MidiFile();
    const uint8* data = static_cast<const uint8*>(bytes);
    if (size < 8 || memcmp(data, "MThd", 4) != 0) {
        *why = "not a Standard MIDI File (it does not start with \"MThd\")";
        return false;
    }
    uint32 headerLength = read_be(data + 4, 4);
    if (headerLength < 6) {
        *why = at_byte(4) + "the header is " + std::to_string(headerLength)
            + " bytes long; it needs 6";
        return false;
    }
    if (headerLength > size - 8) {
        *why = "truncated: the header runs past the end of the file";
        return false;
    }
    fFormat = static_cast<int32>(read_be(data + 8, 2));
    uint32 tracks = read_be(data + 10, 2);
    uint32 division = read_be(data + 12, 2);
    if (fFormat == 2) {
        *why = at_byte(8) + "format 2 (independent sequences) is not supported; formats 0"
            " and 1 are";
        return false;
    }
    if (fFormat > 2) {
        *why = at_byte(8) + "unknown format " + std::to_string(fFormat);
        return false;
    }
    if (tracks == 0) {
        *why = at_byte(10) + "the file has no tracks";
        return false;
    }
    if (division & 0x8000) {
        int framesPerSecond = -static_cast<int8>(division >> 8);
        int ticksPerFrame = division & 0xFF;
        if ((framesPerSecond != 24 && framesPerSecond != 25 && framesPerSecond != 29
                && framesPerSecond != 30)
            || ticksPerFrame == 0) {
            *why = at_byte(12) + "invalid SMPTE time division";
            return false;
        }
        double rate = framesPerSecond == 29 ? 29.97 : framesPerSecond;
        fSecondsPerTick = 1.0 / (rate * ticksPerFrame);
    } else {
        if (division == 0) {
            *why = at_byte(12) + "the time division is 0 ticks per quarter note";
            return false;
        }
        fTicksPerQuarter = static_cast<int32>(division);
    }

    size_t position = 8 + headerLength;
    uint32 found = 0;
    while (found < tracks) {
        if (size - position < 8) {
            *why = "truncated: the header announces " + std::to_string(tracks)
                + " tracks, the file holds " + std::to_string(found);
            return false;
        }
        uint32 length = read_be(data + position + 4, 4);
        if (length > size - position - 8) {
            *why = at_byte(position) + "truncated: the chunk says it holds "
                + std::to_string(length) + " bytes, the file has "
                + std::to_string(size - position - 8) + " left";
            return false;
        }
        size_t start = position + 8;
        if (memcmp(data + position, "MTrk", 4) == 0) {
            if (!_Track(data, start, start + length, static_cast<int32>(found) + 1, why))
                return false;
            found++;
        }
        position = start + length;
    }
    fTrackCount = static_cast<int32>(found);

    std::stable_sort(fNotes.begin(), fNotes.end(),
        [](const MidiNoteEvent& a, const MidiNoteEvent& b) {
            if (a.tick != b.tick)
                return a.tick < b.tick;
            return !a.on && b.on;
        });
    std::stable_sort(fControls.begin(), fControls.end(),
        [](const MidiControlEvent& a, const MidiControlEvent& b) { return a.tick < b.tick; });
    std::stable_sort(fTempos.begin(), fTempos.end(),
        [](const MidiTempoEvent& a, const MidiTempoEvent& b) { return a.tick < b.tick; });

    // The tempo map as segments of one tempo each, with the time each one
    // starts at, so that a tick's time is one search away.
    fSegments.assign(1, Segment{0, 0.0, kDefaultTempo});
    for (const MidiTempoEvent& change : fTempos) {
        Segment& last = fSegments.back();
        if (change.tick == last.tick) {
            last.tempo = change.microsecondsPerQuarter;
            continue;
        }
        double seconds = fTicksPerQuarter == 0 ? 0
            : last.seconds + static_cast<double>(change.tick - last.tick) * last.tempo / 1e6
                / fTicksPerQuarter;
        fSegments.push_back({change.tick, seconds, change.microsecondsPerQuarter});
    }
    return true;
}

bool MidiFile::_Track(const uint8* data, size_t start, size_t end, int32 index,
    std::string* why)
{
    Cursor cursor{data, start, end};
    const std::string track = " in track " + std::to_string(index);
    int64 tick = 0;
    uint8 running = 0;
    while (!cursor.AtEnd()) {
        size_t eventStart = cursor.position;
        uint32 delta;
        if (!cursor.Variable(&delta)) {
            *why = at_byte(eventStart) + "truncated or overlong delta time" + track;
            return false;
        }
        tick += delta;
        if (tick > kMaxTick) {
            *why = at_byte(eventStart) + "the track runs too long" + track;
            return false;
        }
        size_t statusAt = cursor.position;
        uint8 status;
        if (!cursor.Byte(&status)) {
            *why = at_byte(statusAt) + "truncated: an event time with no event" + track;
            return false;
        }
        if (status < 0x80) {
            if (running == 0) {
                *why = at_byte(statusAt) + "a data byte with no status before it" + track;
                return false;
            }
            // Running status: this byte is the first data byte.
            cursor.position--;
            status = running;
        }

        if (status == 0xFF) {
            running = 0;
            uint8 type;
            uint32 length;
            if (!cursor.Byte(&type) || !cursor.Variable(&length)) {
                *why = at_byte(statusAt) + "truncated meta event" + track;
                return false;
            }
            size_t dataAt = cursor.position;
            if (!cursor.Skip(length)) {
                *why = at_byte(statusAt) + "truncated: a meta event of " + std::to_string(length)
                    + " bytes runs past the end of" + track.substr(3);
                return false;
            }
            if (type == 0x51 && length == 3) {
                uint32 tempo = read_be(data + dataAt, 3);
                // A tempo of 0 would stop time; it is not a tempo.
                if (tempo > 0)
                    fTempos.push_back({tick, tempo});
            } else if (type == 0x2F) {
                break; // end of track: anything after it is not part of it
            }
            continue;
        }
        if (status == 0xF0 || status == 0xF7) {
            running = 0;
            uint32 length;
            if (!cursor.Variable(&length) || !cursor.Skip(length)) {
                *why = at_byte(statusAt) + "truncated system exclusive event" + track;
                return false;
            }
            continue;
        }
        if (status >= 0xF0) {
            *why = at_byte(statusAt) + "status byte 0x" + "0123456789ABCDEF"[status >> 4]
                + "0123456789ABCDEF"[status & 0xF] + " does not belong in a MIDI file" + track;
            return false;
        }

        running = status;
        const uint8 kind = status & 0xF0;
        const int dataBytes = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
        uint8 values[2] = {0, 0};
        for (int i = 0; i < dataBytes; i++) {
            size_t at = cursor.position;
            if (!cursor.Byte(&values[i])) {
                *why = at_byte(at) + "truncated: a channel event runs past the end of"
                    + track.substr(3);
                return false;
            }
            if (values[i] >= 0x80) {
                *why = at_byte(at) + "a status byte where a data byte belongs" + track;
                return false;
            }
        }
        const uint8 channel = static_cast<uint8>(status & 0x0F);
        if (kind == 0x90 || kind == 0x80) {
            bool on = kind == 0x90 && values[1] > 0;
            fNotes.push_back({tick, channel, values[0], values[1], on});
        } else {
            fControls.push_back({tick, kind, channel, values[0], values[1]});
        }
    }
    fEndTick = std::max(fEndTick, tick);
    return true;
}

double MidiFile::Seconds(int64 tick) const
{
    if (fTicksPerQuarter == 0)
        return tick * fSecondsPerTick;
    // The last segment that starts at or before the tick.
    auto after = std::upper_bound(fSegments.begin(), fSegments.end(), tick,
        [](int64 t, const Segment& segment) { return t < segment.tick; });
    const Segment& segment = *(after - 1);
    return segment.seconds
        + static_cast<double>(tick - segment.tick) * segment.tempo / 1e6 / fTicksPerQuarter;
}

uint32 MidiFile::TempoAt(int64 tick) const
{
    auto after = std::upper_bound(fSegments.begin(), fSegments.end(), tick,
        [](int64 t, const Segment& segment) { return t < segment.tick; });
    return (after - 1)->tempo;
}

namespace {

// The step length of a tempo of the file, as compile_midi sends it.
double midi_step_length(uint32 tempo, const MidiPlayOptions& options)
{
    return trelk_step_length(60e6 / tempo, options.stepsPerBeat, options.sampleRate);
}

} // namespace

double midi_longest_step_length(const MidiFile& file, const MidiPlayOptions& options)
{
    // The slowest tempo gives the longest step: the one in force at the
    // start, or a later one of the map.
    uint32 slowest = file.TempoAt(0);
    for (const MidiTempoEvent& change : file.Tempos())
        slowest = std::max(slowest, change.microsecondsPerQuarter);
    return static_cast<float>(midi_step_length(slowest, options));
}

bool compile_midi_tracks(const MidiFile& file, const MidiPlayOptions& options,
    const std::vector<MidiTrackPlay>& tracks, Timeline* timeline, std::string* why,
    std::vector<MidiTrackCounts>* counts)
{
    const double endSeconds = file.Seconds(file.EndTick());
    if (!(endSeconds <= kMaxSeconds)) {
        *why = "the file would last more than 24 hours";
        return false;
    }
    auto frame_of = [&](int64 tick) {
        return std::llround(file.Seconds(tick) * options.sampleRate);
    };
    auto step_length = [&](uint32 tempo) { return midi_step_length(tempo, options); };
    const int32 trackCount = static_cast<int32>(tracks.size());

    timeline->Reset(trackCount);
    uint32 tempo = file.TempoAt(0);
    timeline->AddStepLength(0, step_length(tempo));
    for (const MidiTempoEvent& change : file.Tempos()) {
        if (change.tick == 0 || change.microsecondsPerQuarter == tempo)
            continue;
        tempo = change.microsecondsPerQuarter;
        timeline->AddStepLength(frame_of(change.tick), step_length(tempo));
    }

    // What sounds on each track. One note at a time: the note that
    // sounds, or -1. Several: for each note number the frame it started
    // on (-1 when it does not sound), and the frame of the last stop sent
    // for it, which a new start of that note never precedes.
    struct State {
        int32 sounding = -1;
        int64 started[128];
        int64 stopped[128];
    };
    std::vector<State> states(tracks.size());
    for (State& state : states) {
        std::fill(std::begin(state.started), std::end(state.started), -1);
        std::fill(std::begin(state.stopped), std::end(state.stopped), -1);
    }
    std::vector<MidiTrackCounts> made(tracks.size());

    // The programs asked for come first, before the file's messages of
    // that frame and before any note.
    for (int32 t = 0; t < trackCount; t++) {
        if (tracks[t].passMidi && tracks[t].program >= 0 && tracks[t].program <= 127)
            timeline->AddMidi(0, t, 0xC0, tracks[t].program, 0);
    }

    for (const MidiNoteEvent& event : file.Notes()) {
        int32 number = event.note + options.transpose;
        if (number < 0 || number > 127)
            continue;
        const uint16 bit = static_cast<uint16>(1u << event.channel);
        const int64 frame = frame_of(event.tick);
        for (int32 t = 0; t < trackCount; t++) {
            if ((tracks[t].channels & bit) == 0)
                continue;
            State& state = states[t];
            MidiTrackCounts& count = made[t];
            if (!tracks[t].polyphonic) {
                if (event.on) {
                    if (state.sounding >= 0)
                        count.cutShort++;
                    timeline->AddStart(frame, t, number, event.velocity / 127.0f, Note::kHeld);
                    state.sounding = number;
                    count.notes++;
                } else if (number == state.sounding) {
                    timeline->AddStop(frame, t, number);
                    state.sounding = -1;
                }
                continue;
            }
            int64& started = state.started[number];
            int64& stopped = state.stopped[number];
            if (event.on) {
                // A second note-on of a note sounding since this frame
                // would start it twice at once: it is already starting.
                if (started >= 0 && started == frame)
                    continue;
                if (started >= 0) {
                    timeline->AddStop(frame, t, number);
                    stopped = frame;
                }
                // Stops come before starts at one frame, so a stop sent a
                // frame late (below) is not allowed to end this start.
                started = std::max(frame, stopped);
                timeline->AddStart(started, t, number, event.velocity / 127.0f, Note::kHeld);
                count.notes++;
            } else if (started >= 0) {
                // At one frame the stop would come before the start and
                // the note would sound on to the end: it lasts a frame.
                stopped = std::max(frame, started + 1);
                timeline->AddStop(stopped, t, number);
                started = -1;
            }
        }
    }
    for (const MidiControlEvent& event : file.Controls()) {
        const uint16 bit = static_cast<uint16>(1u << event.channel);
        const int64 frame = frame_of(event.tick);
        for (int32 t = 0; t < trackCount; t++) {
            const MidiTrackPlay& play = tracks[t];
            if ((play.channels & bit) == 0)
                continue;
            if (event.kind == 0xB0 && event.data1 < play.knobs.size()
                && play.knobs[event.data1].knob >= 0) {
                const ControllerKnob& target = play.knobs[event.data1];
                timeline->AddKnob(frame, t, target.knob,
                    knob_controller_value(event.data2, target.minimum, target.maximum));
            } else if (play.passMidi && !(event.kind == 0xC0 && play.program >= 0)) {
                // On the first channel, where the track plays its notes:
                // the channels of one track are one part, so its controls
                // are too.
                timeline->AddMidi(frame, t, event.kind, event.data1, event.data2);
            }
        }
    }
    const int64 end = frame_of(file.EndTick());
    for (int32 t = 0; t < trackCount; t++) {
        const State& state = states[t];
        if (state.sounding >= 0)
            timeline->AddStop(end, t, state.sounding);
        for (int32 number = 0; number < 128; number++) {
            if (state.started[number] >= 0)
                timeline->AddStop(std::max(end, state.started[number] + 1), t, number);
        }
    }
    timeline->Finish(end + std::llround(options.tail * options.sampleRate));
    if (counts != nullptr)
        *counts = std::move(made);
    return true;
}

bool compile_midi(const MidiFile& file, const MidiPlayOptions& options, Timeline* timeline,
    std::string* why, int64* notes, int64* cutShort)
{
    MidiTrackPlay play;
    if (options.channel >= 1 && options.channel <= 16)
        play.channels = midi_channel_bit(options.channel);
    play.polyphonic = options.polyphonic;
    play.knobs = options.knobs;
    play.passMidi = options.passMidi;
    std::vector<MidiTrackCounts> counts;
    if (!compile_midi_tracks(file, options, {play}, timeline, why, &counts))
        return false;
    if (notes != nullptr)
        *notes = counts[0].notes;
    if (cutShort != nullptr)
        *cutShort = counts[0].cutShort;
    return true;
}
