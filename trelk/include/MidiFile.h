// Standard MIDI Files, formats 0 and 1: the notes of every track, its other
// channel messages (control changes, program changes, pressure, pitch
// bend) and the tempo map, read by a small reader of our own that checks
// every length against the file and never reads past it. Format 2
// (independent sequences) is refused; sysex and meta events other than
// tempo and end of track are skipped.
#ifndef TRELK_MIDI_FILE_H
#define TRELK_MIDI_FILE_H

#include <KnobControllers.h>
#include <Song.h>
#include <SupportDefs.h>

#include <string>
#include <vector>

class Timeline;

struct MidiNoteEvent {
    int64 tick;
    uint8 channel; // 0 to 15
    uint8 note;
    uint8 velocity;
    bool on;       // a note-on with velocity 0 is an off
};

// A channel message that is not a note: a control change (0xB0), program
// change (0xC0), polyphonic (0xA0) or channel pressure (0xD0), or pitch
// bend (0xE0, data1 the low seven bits, data2 the high). data2 is 0 for
// the kinds of one data byte.
struct MidiControlEvent {
    int64 tick;
    uint8 kind;    // the status byte's high four bits: 0xA0 to 0xE0
    uint8 channel; // 0 to 15
    uint8 data1;
    uint8 data2;
};

struct MidiTempoEvent {
    int64 tick;
    uint32 microsecondsPerQuarter;
};

class MidiFile {
public:
    // Reads the file's bytes. On failure returns false with *why saying
    // what is wrong and at which byte.
    bool Parse(const void* data, size_t size, std::string* why);

    int32 Format() const { return fFormat; }
    int32 TrackCount() const { return fTrackCount; }
    // Note events of all tracks, ordered by tick; at one tick, offs come
    // before ons, and otherwise the file's order holds.
    const std::vector<MidiNoteEvent>& Notes() const { return fNotes; }
    // The other channel messages of all tracks, ordered by tick; at one
    // tick the file's order holds (the earlier track's first).
    const std::vector<MidiControlEvent>& Controls() const { return fControls; }
    // Tempo changes of all tracks, ordered by tick.
    const std::vector<MidiTempoEvent>& Tempos() const { return fTempos; }
    // The tick of the last event of the longest track.
    int64 EndTick() const { return fEndTick; }

    // Time of a tick in seconds, through the tempo map (120 BPM until the
    // first tempo event), or at the fixed rate of a SMPTE time division.
    double Seconds(int64 tick) const;
    // The tempo in microseconds per quarter note in force at a tick.
    uint32 TempoAt(int64 tick) const;

private:
    bool _Track(const uint8* data, size_t start, size_t end, int32 index, std::string* why);

    int32 fFormat = 0;
    int32 fTrackCount = 0;
    // Ticks per quarter note, or 0 with a SMPTE division.
    int32 fTicksPerQuarter = 0;
    double fSecondsPerTick = 0; // SMPTE only
    std::vector<MidiNoteEvent> fNotes;
    std::vector<MidiControlEvent> fControls;
    std::vector<MidiTempoEvent> fTempos;
    int64 fEndTick = 0;

    struct Segment {
        int64 tick;
        double seconds;
        uint32 tempo;
    };
    // Never empty once parsed: the first segment starts at tick 0.
    std::vector<Segment> fSegments{{0, 0.0, 500000}};
};

struct MidiPlayOptions {
    // 1 to 16, or 0 for every channel.
    int32 channel = 0;
    // Semitones added to every note; notes that leave 0 to 127 are dropped.
    int32 transpose = 0;
    // What the step length sent to the track is counted in.
    int32 stepsPerBeat = 4;
    // Seconds rendered after the file's end.
    double tail = 0;
    // Ticks become frames at this rate, and so do the step lengths.
    int32 sampleRate = kTrelkDefaultSampleRate;
    // For each controller 0 to 127, the knob its control changes turn (an
    // empty list: none); their value 0 to 127 spans the knob's range.
    std::vector<ControllerKnob> knobs;
    // Whether the track plays MIDI instruments: the channel messages that
    // turn no knob go to it as they are, in order with the notes.
    bool passMidi = false;
    // Whether the track plays several notes at once (see MidiTrackPlay).
    bool polyphonic = false;
};

// One track of a MIDI render: the channels it plays and how it plays them.
struct MidiTrackPlay {
    // Bit c stands for channel c + 1: the channels whose events go to this
    // track. A channel given to two tracks plays on both.
    uint16 channels = 0xFFFF;
    // A track that plays several notes at once (an instrument wrapper's)
    // gets every note-on and note-off as it comes; one that plays one at a
    // time, the newest note.
    bool polyphonic = false;
    // For each controller 0 to 127, the knob its control changes turn (an
    // empty list: none); their value 0 to 127 spans the knob's range.
    std::vector<ControllerKnob> knobs;
    // Whether the track plays MIDI instruments: the channel messages that
    // turn no knob go to it as they are, in order with the notes.
    bool passMidi = false;
    // A program, 0 to 127, sent as a program change before the first note
    // (with passMidi), or -1 for none. The sound asked for on the command
    // line is the one heard: the file's own program changes on the track's
    // channels are then not sent, since the file's first one would replace
    // it at once.
    int32 program = -1;
};

// What compile_midi_tracks made of the notes of one track.
struct MidiTrackCounts {
    // Notes started.
    int64 notes = 0;
    // Through a track of one note at a time: notes that started while
    // another sounded, so that one of them was cut short.
    int64 cutShort = 0;
};

// The bit of MidiTrackPlay::channels that stands for a channel, 1 to 16.
inline uint16 midi_channel_bit(int32 channel)
{
    return static_cast<uint16>(1u << (channel - 1));
}

// The longest step length, in samples, that compile_midi sends the track
// over the file's tempo map with these options.
double midi_longest_step_length(const MidiFile& file, const MidiPlayOptions& options);

// Compiles the file into a timeline of one track for each of tracks, in
// their order; options gives the transpose, step length, tail and rate
// (its channel, knobs and passMidi are those of the tracks instead).
//
// Through a track of one note at a time the newest note wins: each
// note-on starts a note (held, Note::kHeld, so that it lasts until its
// note-off), and a note-off stops only the note that sounds; the offs of
// notes that a newer one has replaced are dropped. Through a polyphonic
// track every note-on starts its note and every note-off stops its own; a
// note-on of a note that already sounds there stops it first, and a
// note-off of a note that does not sound is dropped. A note whose on and
// off fall on one frame still lasts a frame, so that its stop never comes
// before its start. Every note still sounding at the file's end stops
// there.
//
// The step length follows the tempo map, on every track. Fails for a file
// that would last more than 24 hours. Control changes of a track's
// channels turn the knobs its knobs name for them (kKnob events), and with
// passMidi the channel messages that turn no knob become kMidi events, so
// that at one frame they reach the track in the file's order, before its
// notes stop and start. *counts (when given) receives a count for each
// track.
bool compile_midi_tracks(const MidiFile& file, const MidiPlayOptions& options,
    const std::vector<MidiTrackPlay>& tracks, Timeline* timeline, std::string* why,
    std::vector<MidiTrackCounts>* counts = nullptr);

// Compiles the file into a one-track timeline of options.channel (every
// channel for 0), as compile_midi_tracks does, playing one note at a time
// unless options.polyphonic. *notes (when given) receives the number of
// notes started, *cutShort those that started while another sounded.
bool compile_midi(const MidiFile& file, const MidiPlayOptions& options, Timeline* timeline,
    std::string* why, int64* notes = nullptr, int64* cutShort = nullptr);

#endif
