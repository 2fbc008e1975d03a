// The track a command names and its instrument; see TrackInstrument.h.
#include "TrackInstrument.h"

#include "Instruments.h"
#include "Messages.h"

#include <ExitCodes.h>
#include <InstrumentSound.h>
#include <PrintableText.h>
#include <TrackSounds.h>

#include <vector>

namespace {

// Finds the track a command names, checks that it plays an instrument from the VSTi folder, and
// questions the probe program about that instrument. find_wrapper_track fills a WrapperTrack,
// whose path and instrument name ask_sound then needs, so it has to succeed first. Requests and
// answers travel as flattened BMessages.
const char* const kPluginNameKey = "plugin_name";
const char* const kPresetKey = "instrument_preset";

void fail(const std::string& text)
{
    trelk_fail(text);
}

// Track names come from the song file, so they are made printable before they go into a message.
std::string in_quotes(const std::string& text)
{
    return "\"" + trelk_printable(text) + "\"";
}

} // namespace

// Fills found step by step, so after a failure it may hold the index, name or instrument without a
// path; use it only on kExitOK. A wrong choice of track gives kExitUsage, trouble with the
// instrument itself kExitAddOn.
int find_wrapper_track(const CommandOptions& options, const Song& song,
    const SongDocument& document, const std::string& file, const std::string& name,
    WrapperTrack* found)
{
    const SongTrack* track = nullptr;
    // Stops at the first match: with tracks Bass, Lead, Bass, the name Bass gives index 0 and the
    // third track cannot be reached.
    for (size_t i = 0; i < song.tracks.size() && track == nullptr; i++) {
        if (song.tracks[i].name == name) {
            track = &song.tracks[i];
            found->index = i;
        }
    }
    if (track == nullptr) {
        std::string names;
        for (const SongTrack& other : song.tracks)
            names += (names.empty() ? "" : ", ") + in_quotes(other.name);
        fail(file + ": no track " + in_quotes(name) + " in the song (its tracks: "
            + (names.empty() ? "none" : names) + ")");
        return kExitUsage;
    }
    // Counts from 0, as the song's array does: the second track is /tracks/1. It tells
    // song_error_at which place in the document an error is about.
    const std::string pointer = "/tracks/" + std::to_string(found->index);
    found->name = name;
    if (track->kind != kInstrumentWrapperKind) {
        fail(song_error_at(document, file, pointer + "/kind",
            "track " + in_quotes(name) + " is a " + trelk_printable(track->kind) + " track: only "
                + kInstrumentWrapperKind + " tracks play VST instruments, whose presets these are")
                 .Text());
        return kExitUsage;
    }
    const char* instrument = nullptr;
    // The order matters: instrument is read only once FindString has set it. It points into the
    // track's settings until it is copied into found.
    if (!track->hasSettings || track->settings.FindString(kPluginNameKey, &instrument) != B_OK
        || instrument[0] == '\0') {
        fail(song_error_at(document, file, pointer,
            "track " + in_quotes(name) + " has no instrument (its settings name no \""
                + kPluginNameKey + "\")")
                 .Text());
        return kExitUsage;
    }
    found->instrument = instrument;
    // Emptied first, so a reused found keeps no earlier preset. A track without one is valid,
    // hence the unchecked FindMessage.
    found->preset.MakeEmpty();
    track->settings.FindMessage(kPresetKey, &found->preset);

    std::vector<VstiListing> plugIns;
    std::string why;
    if (!read_vsti_catalogue(options.addOnFolder, options.vstiFolder, &plugIns, &why)) {
        fail("cannot list the instruments: " + why);
        return kExitAddOn;
    }
    if (!check_vsti_instrument(plugIns, found->instrument, &why)) {
        fail("track " + in_quotes(name) + ": " + why);
        return kExitAddOn;
    }
    // Entries that share the file name but are not instruments are passed over; if several match,
    // the last one's path stays.
    for (const VstiListing& plugIn : plugIns) {
        if (plugIn.fileName == found->instrument && plugIn.instrument)
            found->path = plugIn.path;
    }
    return kExitOK;
}

// On false, answer and identity may already be partly filled and should not be used.
bool ask_sound(const CommandOptions& options, const WrapperTrack& track, const BMessage& request,
    BMessage* answer, InstrumentIdentity* identity, std::string* why)
{
    ssize_t size = request.FlattenedSize();
    // A negative size is an error code; turned into an unsigned length it would ask for a huge
    // string, so it becomes 0 here and is refused below.
    std::string flat(size_t(size > 0 ? size : 0), '\0');
    if (size <= 0 || request.Flatten(flat.data(), size) != B_OK) {
        *why = "cannot write the request for " + track.instrument;
        return false;
    }
    std::string reply;
    if (!ask_vsti_probe(options.addOnFolder, {"--sound", track.path}, flat, &reply,
            "while reading the sound of " + track.instrument, why))
        return false;
    int32 id = 0;
    const char* error = nullptr;
    if (answer->Unflatten(reply.data(), ssize_t(reply.size())) != B_OK) {
        *why = "the probe program's answer about " + track.instrument + " is not one";
        return false;
    }
    // Looked for before the identity, so that the probe's own reason is reported rather than
    // missing fields.
    if (answer->FindString(kSoundError, &error) == B_OK) {
        *why = track.instrument + ": " + trelk_printable(error);
        return false;
    }
    if (answer->FindInt32(kSoundUniqueID, &id) != B_OK
        || answer->FindInt32(kSoundVersion, &identity->version) != B_OK
        || answer->FindInt32(kSoundParameters, &identity->parameters) != B_OK
        || answer->FindInt32(kSoundPrograms, &identity->programs) != B_OK
        || answer->FindBool(kSoundChunks, &identity->chunks) != B_OK) {
        *why = "the probe program's answer about " + track.instrument + " lacks its identity";
        return false;
    }
    // The message holds the ID as a signed number; the cast keeps its bits, so -1 becomes
    // 4294967295.
    identity->uniqueID = uint32(id);
    return true;
}
