// Making, configuring and saving the tracks of a song.
#include <Tracks.h>

#include <AddOns.h>
#include <Song.h>
#include <SongEngine.h>
#include <Track.h>
#include <TrackBoost.h>
#include <TrelkHost.h>

TrackSet::~TrackSet()
{
    Clear();
}

void TrackSet::Clear()
{
    for (Track* track : fTracks)
        delete track;
    fTracks.clear();
    fFactories.clear();
}

namespace {

// The host keeps gainA as the gain of its channel 0 (left) and gainB as that
// of channel 1 (right), which is how the instrument wrapper applies them.
// The bass synth adds its mono output into channel 0 with gainB and into
// channel 1 with gainA, so its tracks get the two the other way round: a
// song's pan then sounds on the same side for every kind.
bool crosses_gains(TrackBoost* factory)
{
    return AddOns::KindName(factory) == "Zp140";
}

} // namespace

bool TrackSet::Add(TrackBoost* factory, const std::string& name, float gain, float pan)
{
    Track* track = factory->getTrack();
    if (track == nullptr)
        return false;
    track->SetName(name.c_str());
    float left = 0, right = 0;
    trelk_pan_gains(gain, pan, &left, &right);
    track->gainA = crosses_gains(factory) ? right : left;
    track->gainB = crosses_gains(factory) ? left : right;
    // The host's own float of Pannable keeps the pan.
    track->pan = pan;
    fTracks.push_back(track);
    fFactories.push_back(factory);
    return true;
}

bool TrackSet::MakeSong(const Song& song, const AddOns& addOns, int32* failedTrack,
    std::string* why)
{
    Clear();
    for (size_t i = 0; i < song.tracks.size(); i++) {
        const SongTrack& songTrack = song.tracks[i];
        *failedTrack = static_cast<int32>(i);
        TrackBoost* factory = addOns.Find(songTrack.kind);
        if (factory == nullptr) {
            std::string known;
            for (const AddOns::Entry& entry : addOns.Entries())
                known += (known.empty() ? "" : ", ") + AddOns::KindName(entry.factory);
            *why = "track \"" + songTrack.name + "\" is of kind \"" + songTrack.kind
                + "\", which no add-on provides ("
                + (known.empty() ? std::string("no add-ons were found") : "found: " + known)
                + ")";
            return false;
        }
        if (!Add(factory, songTrack.name, songTrack.gain, songTrack.pan)) {
            *why = "the " + songTrack.kind + " add-on made no track for \"" + songTrack.name
                + "\"";
            return false;
        }
        if (songTrack.hasSettings) {
            // The add-on may keep nothing of the message: it is the song's.
            BMessage settings(songTrack.settings);
            factory->LoadTrackSettings(fTracks.back(), &settings);
        }
    }
    *failedTrack = -1;
    return true;
}

std::vector<BMessage> TrackSet::SaveSettings() const
{
    std::vector<BMessage> settings(fTracks.size());
    for (size_t i = 0; i < fTracks.size(); i++)
        fFactories[i]->SaveTrackSettings(fTracks[i], &settings[i]);
    return settings;
}

std::vector<std::string> TrackSet::Names() const
{
    std::vector<std::string> names;
    names.reserve(fTracks.size());
    for (Track* track : fTracks)
        names.push_back(track->getName() != nullptr ? track->getName() : "");
    return names;
}

void trelk_set_track_format(int32 sampleRate, double longestStepLength)
{
    TrelkHost* host = TrelkHost::Get();
    host->SetSampleRate(sampleRate);
    host->SetLongestStepLength(longestStepLength);
}
