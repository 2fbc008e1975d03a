// The tracks of one song, made through the add-ons' factories: the host
// owns them and deletes them through their virtual destructors.
#ifndef TRELK_TRACKS_H
#define TRELK_TRACKS_H

#include <Message.h>

#include <string>
#include <vector>

#include <SupportDefs.h>

class AddOns;
class Track;
class TrackBoost;
struct Song;

class TrackSet {
public:
    TrackSet() = default;
    ~TrackSet();
    TrackSet(const TrackSet&) = delete;
    TrackSet& operator=(const TrackSet&) = delete;

    // Makes a track of the given kind, names it and sets its gains from the
    // gain and pan. Returns false when the factory makes no track.
    bool Add(TrackBoost* factory, const std::string& name, float gain, float pan);

    // Makes every track of the song and hands each its settings. On failure
    // *failedTrack is the index of the song track at fault and *why says
    // what went wrong (an unknown kind, or a factory that made no track).
    //
    // Right after a track has its settings, its factory saves it into a
    // fresh message: a setting of the song that the add-on does not write
    // back (a misspelt key, a value of another type, more values than it
    // keeps) is one it did not read and that the next resave drops, so
    // each gives a warning (Warnings), with the closest key the add-on
    // writes.
    bool MakeSong(const Song& song, const AddOns& addOns, int32* failedTrack, std::string* why);

    // What MakeSong found amiss in the songs' settings, a line each.
    const std::vector<std::string>& Warnings() const { return fWarnings; }

    // What each track's factory saves for it, one fresh message per track.
    std::vector<BMessage> SaveSettings() const;

    const std::vector<Track*>& Tracks() const { return fTracks; }
    // Each track's name, as the host gave it (the song's name for it).
    std::vector<std::string> Names() const;
    const std::vector<TrackBoost*>& Factories() const { return fFactories; }

    void Clear();

private:
    std::vector<Track*> fTracks;
    std::vector<TrackBoost*> fFactories;
    std::vector<std::string> fWarnings;
};

// The settings keys of given that kept does not hold with the same type
// and as many values, a warning each for the track of that name and kind,
// with the closest key kept holds where one is close.
std::vector<std::string> trelk_unkept_settings(const BMessage& given, const BMessage& kept,
    const std::string& trackName, const std::string& kind);

// The edits (insertions, deletions, substitutions) that turn a into b: how
// close a name the user gave is to one trelk knows.
size_t trelk_edit_distance(const std::string& a, const std::string& b);

// Tells the add-ons the audio format of the tracks made from now on: the
// rate and the longest step length, in samples, that the run will send
// them. The synth's factory reads both as it makes a track, and the
// wrapper the rate as it loads an instrument, so a run sets them before it
// makes any. The rate is one trelk supports (trelk_sample_rate_is_supported).
void trelk_set_track_format(int32 sampleRate, double longestStepLength);

#endif
