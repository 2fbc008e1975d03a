// Song lookups and note names.
#include <Song.h>

#include <algorithm>
#include <cctype>

// Answers questions about a song held in memory, and converts between note names and MIDI note
// numbers. The lookups give an index, or -1 when nothing matches, and change nothing.
// parse_note_name and note_name share one numbering, with C4 at 60; since note_name writes sharps
// only, "Eb3" comes back as "D#3".
int32 SongTrack::FindPattern(const std::string& patternName) const
{
    for (size_t i = 0; i < patterns.size(); i++) {
        if (patterns[i].name == patternName)
            return static_cast<int32>(i);
    }
    return -1;
}

int32 Song::FindTrack(const std::string& trackName) const
{
    for (size_t i = 0; i < tracks.size(); i++) {
        if (tracks[i].name == trackName)
            return static_cast<int32>(i);
    }
    return -1;
}

int32 SongSection::PatternOf(int32 track) const
{
    // A binary search, so plays must be sorted by track; -1 means the section gives this track no
    // pattern.
    auto found = std::lower_bound(plays.begin(), plays.end(), track,
        [](const Play& play, int32 t) { return play.track < t; });
    return found != plays.end() && found->track == track ? found->pattern : -1;
}

int64 Song::CountSteps() const
{
    int64 steps = 0;
    // Widened before the product: 65536 steps repeated 100000 times are 6553600000, more than an
    // int32 holds.
    for (const SongSection& section : arrangement)
        steps += static_cast<int64>(section.length) * section.repeat;
    return steps;
}

bool Song::HasLanes() const
{
    for (const SongTrack& track : tracks) {
        if (!track.automation.empty())
            return true;
        for (const SongPattern& pattern : track.patterns) {
            if (!pattern.lanes.empty())
                return true;
        }
    }
    return false;
}

double Song::LongestStepLength(int32 sampleRate) const
{
    // The song's own tempo is sent before the first block even when the
    // first section has a tempo of its own.
    double longest = trelk_sent_step_length(tempo, stepsPerBeat, sampleRate);
    for (const SongSection& section : arrangement) {
        if (section.tempo > 0)
            longest = std::max(longest,
                trelk_sent_step_length(section.tempo, stepsPerBeat, sampleRate));
    }
    return longest;
}

bool parse_note_name(const std::string& text, int32* note)
{
    // Semitones of C D E F G A B above C.
    static const int kLetterSemitones[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    size_t i = 0;
    if (text.empty())
        return false;
    char letter = static_cast<char>(toupper(static_cast<unsigned char>(text[0])));
    if (letter < 'A' || letter > 'G')
        return false;
    int semitone = kLetterSemitones[letter - 'A'];
    i = 1;
    // The first character is already taken as the letter, so "b3" is the note B and "bb3" is B
    // flat.
    if (i < text.size() && (text[i] == '#' || text[i] == 'b')) {
        semitone += text[i] == '#' ? 1 : -1;
        i++;
    }
    bool negative = false;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        i++;
    }
    // One digit: octaves run from -1 to 9.
    if (i + 1 != text.size() || !isdigit(static_cast<unsigned char>(text[i])))
        return false;
    int octave = text[i] - '0';
    if (negative) {
        if (octave != 1)
            return false;
        octave = -1;
    }
    // "Eb3" is 12 * (3 + 1) + 3 = 51. An accidental may leave the octave ("Cb4" is 59, the same as
    // B3) or the range: "Cb-1" gives -1 and "G#9" gives 128, both refused below.
    int number = 12 * (octave + 1) + semitone;
    if (number < 0 || number > 127)
        return false;
    *note = number;
    return true;
}

std::string note_name(int32 note)
{
    static const char* const kNames[12]
        = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // Out of range gives "?", so the table is never indexed with a negative remainder.
    if (note < 0 || note > 127)
        return "?";
    return std::string(kNames[note % 12]) + std::to_string(note / 12 - 1);
}
