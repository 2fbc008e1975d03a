// Making, configuring and saving the tracks of a song.
#include <Tracks.h>

#include <AddOns.h>
#include <Song.h>
#include <SongEngine.h>
#include <Track.h>
#include <TrackBoost.h>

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

bool TrackSet::Add(TrackBoost* factory, const std::string& name, float gain, float pan)
{
    Track* track = factory->getTrack();
    if (track == nullptr)
        return false;
    track->SetName(name.c_str());
    trelk_pan_gains(gain, pan, &track->gainA, &track->gainB);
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
