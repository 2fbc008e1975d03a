// A MIDI file written as a song (docs/song-format.md): a track for each
// channel that is asked for, the notes on the song's step grid, and a
// section for each stretch of constant tempo, so that the song plays the
// notes a MIDI render plays, at the same frames where the file's notes lie
// on the grid.
#ifndef TRELK_MIDI_IMPORT_H
#define TRELK_MIDI_IMPORT_H

#include <Message.h>
#include <MessageJson.h>
#include <MidiFile.h>
#include <SupportDefs.h>

#include <string>
#include <vector>

// One track of the song: the channel it plays and what plays it.
struct MidiImportTrack {
    std::string name; // "ch1"
    int32 channel = 1; // 1 to 16
    std::string kind;
    // Written "poly": true. A polyphonic track stops each note by its own
    // stop, so its notes never slide (a slide skips the stop of the note
    // before, which such a track would then hold to the song's end); the
    // others are written so that every note is held, as a MIDI render
    // holds each note to its note-off.
    bool poly = false;
    bool hasSettings = false;
    BMessage settings;
};

// What was made of the file's notes, for the messages of the import.
struct MidiImportCounts {
    // Notes started on the song's tracks.
    int64 notes = 0;
    // Notes whose note-on or note-off lay between two steps (or that were
    // lengthened to a step), and so moved to the grid.
    int64 moved = 0;
    // Notes cut short or dropped because a newer note of their channel
    // started while they sounded: a song track plays one note at a time.
    int64 cutShort = 0;
    // Tempo changes between two steps, moved to the nearest one.
    int64 temposMoved = 0;
    // Tempos outside what a song may have (20 to 999 BPM), set to the
    // nearest end of that range.
    int64 temposLimited = 0;
    int64 sections = 0;
    int64 steps = 0;
};

// The slowest and fastest tempo a song may have.
constexpr double kSongMinTempo = 20;
constexpr double kSongMaxTempo = 999;
// The most steps a pattern may have.
constexpr int64 kSongMaxPatternSteps = 65536;

// Writes the file as a song of the tracks, in their order, on a grid of
// stepsPerBeat (1 to 32) steps a beat. Fails with *why for a grid outside
// that range or a file that lasts more than a song may (24 hours).
bool midi_import(const MidiFile& file, int32 stepsPerBeat,
    const std::vector<MidiImportTrack>& tracks, ordered_json* song, MidiImportCounts* counts,
    std::string* why);

// The channels, 1 to 16, that have at least one note-on in the file, in
// bits as MidiTrackPlay::channels has them.
uint16 midi_channels_with_notes(const MidiFile& file);

#endif
