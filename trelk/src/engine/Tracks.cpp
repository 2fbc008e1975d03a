// Making, configuring and saving the tracks of a song.
#include <Tracks.h>

#include <AddOns.h>
#include <MessageJson.h>
#include <Song.h>
#include <SongEngine.h>
#include <SynthMessage.h>
#include <Track.h>
#include <TrackBoost.h>
#include <TrelkHost.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

TrackSet::~TrackSet()
{
    Clear();
}

void TrackSet::Clear()
{
    for (Track* track : fTracks) {
        // The host forgets the knobs of a track it deletes, whether or not
        // the add-on withdraws them.
        TrelkHost::Get()->PublishKnobs(track, nullptr, 0);
        delete track;
        // Only now: a track may say it is lost while it is taken down, and
        // the text it leaves goes with it.
        TrelkHost::Get()->ForgetTrack(track);
    }
    fTracks.clear();
    fFactories.clear();
    fWarnings.clear();
}

namespace {

// The settings warnings a song gives at most, the rest counted in one
// line: a song of many tracks with many stray keys would otherwise bury
// the terminal.
constexpr size_t kMaxSettingsWarnings = 20;


// A key is taken for a slip of another when a third of its letters (two
// at least) would make it so; beyond that a suggestion misleads.
bool close_enough(const std::string& key, size_t distance)
{
    return distance <= std::max<size_t>(2, key.size() / 3);
}

// A field's type as a warning names it: "a float", "an int16".
std::string type_phrase(type_code type)
{
    const std::string key = message_type_key(type);
    return (std::string("aeiou").find(key[0]) != std::string::npos ? "an " : "a ") + key;
}

// What the factory saves for the track, into a fresh message. The add-on
// may print what it saves (the wrapper prints each sound): this save is
// the host's own look, not one the user asked for, so standard output
// goes nowhere meanwhile.
void save_unheard(TrackBoost* factory, Track* track, BMessage* saved)
{
    fflush(stdout);
    const int kept = dup(STDOUT_FILENO);
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const bool redirected = kept >= 0 && nowhere >= 0 && dup2(nowhere, STDOUT_FILENO) >= 0;
    factory->SaveTrackSettings(track, saved);
    fflush(stdout);
    if (redirected)
        dup2(kept, STDOUT_FILENO);
    if (nowhere >= 0)
        close(nowhere);
    if (kept >= 0)
        close(kept);
}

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

size_t trelk_edit_distance(const std::string& a, const std::string& b)
{
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); j++)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); i++) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); j++) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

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

std::vector<std::string> trelk_unkept_settings(const BMessage& given, const BMessage& kept,
    const std::string& trackName, const std::string& kind)
{
    std::vector<std::string> warnings;
    const std::string track = "track \"" + trackName + "\": the " + kind + " add-on keeps ";
    const char* const lost = ": it is not read, and resaving the song drops it";
    char* name = nullptr;
    type_code type = 0;
    int32 count = 0;
    for (int32 i = 0; given.GetInfo(B_ANY_TYPE, i, &name, &type, &count) == B_OK; i++) {
        const std::string key = name;
        type_code keptType = 0;
        int32 keptCount = 0;
        if (kept.GetInfo(name, &keptType, &keptCount) == B_OK) {
            if (keptType != type)
                warnings.push_back(track + "\"" + key + "\" as " + type_phrase(keptType) + ", not "
                    + type_phrase(type) + lost);
            else if (keptCount < count)
                warnings.push_back(track + std::to_string(keptCount) + " of the "
                    + std::to_string(count) + " values of \"" + key
                    + "\": the others are not read, and resaving the song drops them");
            continue;
        }
        std::string closest;
        size_t closestDistance = 0;
        char* keptName = nullptr;
        for (int32 k = 0; kept.GetInfo(B_ANY_TYPE, k, &keptName, &keptType, &count) == B_OK;
             k++) {
            const size_t distance = trelk_edit_distance(key, keptName);
            if (closest.empty() || distance < closestDistance) {
                closest = keptName;
                closestDistance = distance;
            }
        }
        std::string warning = track + "no setting \"" + key + "\"" + lost;
        if (!closest.empty() && close_enough(key, closestDistance))
            warning += "; did you mean " + closest + "?";
        warnings.push_back(warning);
    }
    return warnings;
}

bool TrackSet::MakeSong(const Song& song, const AddOns& addOns, int32* failedTrack,
    std::string* why)
{
    Clear();
    int64 unsaid = 0;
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
            BMessage saved;
            save_unheard(factory, fTracks.back(), &saved);
            for (std::string& warning :
                trelk_unkept_settings(songTrack.settings, saved, songTrack.name, songTrack.kind)) {
                if (fWarnings.size() < kMaxSettingsWarnings)
                    fWarnings.push_back(std::move(warning));
                else
                    unsaid++;
            }
        }
        // After the settings, which may load what plays the notes, and
        // before the first block.
        if (songTrack.poly)
            fTracks.back()->Message(SM_POLYPHONY, 1.0f);
    }
    if (unsaid > 0)
        fWarnings.push_back("and " + std::to_string(unsaid) + " more setting"
            + (unsaid == 1 ? "" : "s") + " that the add-ons do not keep");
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
