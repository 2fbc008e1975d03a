// A song as the host plays it: tracks of one kind each, every track with
// its own patterns of steps, and an arrangement of sections that play one
// pattern of several tracks side by side. The JSON form that people edit is
// read and written by SongFile.h; this is the form the engine compiles.
#ifndef TRELK_SONG_H
#define TRELK_SONG_H

#include <Message.h>
#include <SupportDefs.h>

#include <string>
#include <vector>

// The rate a run renders at when nothing else is asked for (render's
// --rate, the rate of the sound system that play and live run on).
constexpr int32 kTrelkDefaultSampleRate = 44100;
// The rates trelk renders and plays at: from the lowest rate sound cards
// still offer to the highest that studios record at. The tracks' own
// tables and buffers are made for this range and no wider.
constexpr int32 kTrelkMinSampleRate = 22050;
constexpr int32 kTrelkMaxSampleRate = 192000;

inline bool trelk_sample_rate_is_supported(double rate)
{
    return rate >= kTrelkMinSampleRate && rate <= kTrelkMaxSampleRate;
}

// Samples per step at a tempo (beats per minute) and steps per beat: what
// the host sends every track as SM_STEP_LENGTH.
inline double trelk_step_length(double tempo, int32 stepsPerBeat,
    double sampleRate = kTrelkDefaultSampleRate)
{
    return sampleRate * 60.0 / (tempo * stepsPerBeat);
}

// A step length as the tracks receive it with SM_STEP_LENGTH: a float.
// What the host tells them as the longest step it will send is taken from
// these values, so that the float rounding up never exceeds it.
inline double trelk_sent_step_length(double tempo, int32 stepsPerBeat, double sampleRate)
{
    return static_cast<float>(trelk_step_length(tempo, stepsPerBeat, sampleRate));
}

struct SongStep {
    enum Kind : uint8 {
        kRest, // silence: a note that sounds is stopped here
        kTie,  // the note that sounds goes on through this step (held)
        kNote  // a new note starts here
    };

    Kind kind = kRest;
    // A note number, 0 to 127 (C4 = 60); only for kNote.
    uint8 note = 0;
    // The note is held into the next step, so that a note starting there
    // follows it without a release (a slide).
    bool slide = false;
    // The note's level, 0 to 1.
    float volume = 1.0f;
};

// Where a piece of the song's text is, for errors found once the tracks
// exist (a knob the track does not have, a value outside its range).
struct SongPlace {
    // One-based; 0 when unknown.
    int32 line = 0;
    int32 column = 0;
};

// One step of a pattern's lane.
struct SongLaneEntry {
    enum Kind : uint8 {
        kKeep, // "." : the knob keeps its value
        kSet,  // a number: the knob is set at the step's first sample
        kRamp  // ">" : the knob moves linearly from the value before to
               // the next number, which it reaches at that number's step
    };
    Kind kind = kKeep;
    float value = 0.0f; // kSet
    SongPlace place;
};

// A knob's value step by step beside a pattern's steps: one entry a step.
struct SongLane {
    // The knob as the song names it: a Zp140 knob ("cutoff"), a VST
    // instrument's parameter by index ("param:3") or by the name it
    // reports.
    std::string knob;
    SongPlace place; // of the lane's key
    std::vector<SongLaneEntry> entries;
    // The track's knob (TrelkHost::KnobsOf) the lane turns, found once the
    // track is made; -1: not bound (yet), and then the lane turns nothing.
    int32 knobIndex = -1;
};

struct SongPattern {
    std::string name;
    std::vector<SongStep> steps;
    // In the order the song writes them.
    std::vector<SongLane> lanes;
};

// A point of a lane over the whole song.
struct SongAutomationPoint {
    enum Curve : uint8 {
        kStepCurve,  // the value jumps to this point's at the point
        kLinearCurve // the value moves linearly from the point before
    };
    // Counted from 1; 5.5 is the middle of bar 5.
    double bar = 1;
    float value = 0.0f;
    Curve curve = kStepCurve;
    SongPlace place;
};

// A knob's value over the whole song, for sweeps longer than a pattern.
// Where the pattern a track plays has a lane of the same knob, that lane
// holds the knob for the pattern's steps.
struct SongAutomation {
    std::string knob;
    SongPlace place;
    // In order of bar.
    std::vector<SongAutomationPoint> points;
    int32 knobIndex = -1; // as SongLane's
};

struct SongTrack {
    std::string name;
    // The name of the factory that makes tracks of this kind.
    std::string kind;
    float gain = 1.0f;
    // -1 (left) to 1 (right).
    float pan = 0.0f;
    // The track plays every note as it comes, several at once (the song's
    // "poly"): the host sends it Message(SM_POLYPHONY, 1) once it has its
    // settings. A track that plays one voice ignores it.
    bool poly = false;
    // What the kind's SaveTrackSettings wrote, handed to LoadTrackSettings.
    bool hasSettings = false;
    BMessage settings;
    std::vector<SongPattern> patterns;
    // The track's lanes over the whole song ("automation"), in the order
    // the song writes them.
    std::vector<SongAutomation> automation;

    // Index of the pattern of that name, or -1.
    int32 FindPattern(const std::string& patternName) const;
};

struct SongSection {
    struct Play {
        int32 track;
        // The index of the pattern among the track's.
        int32 pattern;

        // Plays go in track order.
        bool operator<(const Play& other) const { return track < other.track; }
    };
    // The tracks that play in this section, in the order of the song's
    // tracks; the others are silent. Only these are kept, so that a song of
    // many tracks and many sections costs what its text says, not tracks
    // times sections.
    std::vector<Play> plays;
    int32 repeat = 1;
    // Beats per minute from this section on; 0 keeps the tempo.
    double tempo = 0;
    // Steps per repetition: the longest pattern played, unless the song
    // gives a length. Shorter patterns rest to the end, longer ones are cut.
    int32 length = 0;

    // The pattern the track plays here, or -1 for silence.
    int32 PatternOf(int32 track) const;
};

struct Song {
    int32 version = 1;
    std::string title;
    double tempo = 120;
    int32 stepsPerBeat = 4;
    // A bar, which song lanes count in: beats-per-bar beats.
    int32 beatsPerBar = 4;
    // Seconds rendered after the last step, so that echoes ring out.
    double tail = 0;
    std::vector<SongTrack> tracks;
    std::vector<SongSection> arrangement;

    // Index of the track of that name, or -1.
    int32 FindTrack(const std::string& trackName) const;
    // Steps in the whole arrangement.
    int64 CountSteps() const;
    int32 StepsPerBar() const { return beatsPerBar * stepsPerBeat; }
    // Whether any track has a lane, in a pattern or over the song.
    bool HasLanes() const;
    // The longest step length, in samples at sampleRate, that a pass of the
    // song sends its tracks: at the song's tempo or one of its sections'.
    double LongestStepLength(int32 sampleRate) const;
};

// Note names: a letter A to G (either case), an optional '#' or 'b', and an
// octave from -1 to 9, where C4 is 60 (middle C) and A4 is 69. Returns false
// for anything else or a note outside 0 to 127.
bool parse_note_name(const std::string& text, int32* note);
// The name of a note number 0 to 127, with sharps ("C#4").
std::string note_name(int32 note);

#endif
