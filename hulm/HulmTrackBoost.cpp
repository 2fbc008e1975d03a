// HulmTrackBoost, the wrapper's factory and its stored settings; see
// HulmTrackBoost.h.

#include "HulmTrackBoost.h"

#include "HulmPanel.h"
#include "SpecialTrack.h"
#include "VSTInstrument.h"
#include "WPlugWindow.h"

#include <File.h>
#include <List.h>
#include <Message.h>
#include <Path.h>
#include <String.h>
#include <TrackManager.h>
#include <TrelkHost.h>

#include <cstdio>
#include <cstring>
#include <new>

BList* vst_list = NULL;
entry_ref boost_ref;

const char* const HulmTrackBoost::kLegacyInstrument = "mdaJX10";

namespace {

const char* const kKindName = "VSTi Wrap  ";
const int16 kModel = 10;
// The catalogue grows by this many entries at a time.
const int32 kCatalogueStep = 5;
// The text the tracks are made with; they ignore it.
const char* const kTrackText = "VSTi";

const char* const kPluginNameKey = "plugin_name";
const char* const kPresetKey = "instrument_preset";
const char* const kWindowKey = "window_settings";

bool
plays_instrument(SpecialTrack* track)
{
    return track->getHulm() != NULL && track->getHulm()->fEffect != NULL;
}

// Tells the user, through the host, that a track's settings name an
// instrument the track could not get, and that they are kept.
void
warn_unapplied(SpecialTrack* track, const char* fileName, const char* problem)
{
    BString text;
    text << "track \"" << track->getName() << "\": the instrument \"" << fileName << "\" "
         << problem << "; the track stays silent and its settings are kept as they are";
    TrelkHost::Get()->Warn(text.String());
}

} // namespace

HulmTrackBoost::HulmTrackBoost()
    :
    panel(NULL)
{
    if (vst_list == NULL) {
        printf("__ creating VSTi list..\n");
        fflush(stdout);
        if (trackManager != NULL)
            trackManager->GetTrelkDirectoryEntry(&boost_ref, "VSTi");
        BPath path(&boost_ref);
        vst_list = new(std::nothrow) BList(kCatalogueStep);
        VSTInstrumentPlugin::load_plug_ins(path.Path(), vst_list, 0);
    }
    strncpy(name, kKindName, sizeof(name) - 1);
    name[sizeof(name) - 1] = '\0';
    model = kModel;
    panel = new(std::nothrow) HulmPanel(vst_list);
}

HulmTrackBoost::~HulmTrackBoost()
{
}

Track*
HulmTrackBoost::getTrack()
{
    return new(std::nothrow) SpecialTrack(kTrackText);
}

PlugPanel*
HulmTrackBoost::getPanel()
{
    return panel;
}

int
HulmTrackBoost::FindVSTi(const char* fileName)
{
    if (fileName == NULL || vst_list == NULL)
        return -1;
    for (int32 i = 0; i < vst_list->CountItems(); i++) {
        PlugInEntry* entry = static_cast<PlugInEntry*>(vst_list->ItemAt(i));
        BPath path(&entry->ref);
        const char* leaf = path.Leaf();
        if (leaf != NULL && strcmp(fileName, leaf) == 0)
            return i;
    }
    return -1;
}

void
HulmTrackBoost::SaveTrackSettings(Track* track, BMessage* settings)
{
    SpecialTrack* wrapperTrack = static_cast<SpecialTrack*>(track);
    if (wrapperTrack == NULL || settings == NULL)
        return;
    // Settings the track could not apply go back as they came, so that a
    // song saved where its instrument is missing loses nothing.
    if (const BMessage* kept = wrapperTrack->KeptSettings()) {
        *settings = *kept;
        return;
    }
    VSTInstrumentPlugin* instrument = wrapperTrack->getHulm();
    if (instrument == NULL)
        return;

    settings->AddString(kPluginNameKey, instrument->fName.String());
    BMessage message;
    instrument->SavePreset(&message);
    settings->AddMessage(kPresetKey, &message);
    message.PrintToStream();
    message.MakeEmpty();
    if (WPlugWindow* window = wrapperTrack->getWin())
        window->SavePref(&message);
    settings->AddMessage(kWindowKey, &message);
}

void
HulmTrackBoost::LoadTrackSettings(Track* track, BMessage* settings)
{
    SpecialTrack* wrapperTrack = static_cast<SpecialTrack*>(track);
    BString fileName;
    if (wrapperTrack == NULL || settings == NULL
        || settings->FindString(kPluginNameKey, &fileName) != B_OK)
        return;

    int index = FindVSTi(fileName.String());
    if (index < 0) {
        BPath folder(&boost_ref);
        BString problem;
        problem << "is not among the VST instruments of "
                << (folder.Path() != NULL ? folder.Path() : "the host's VSTi folder");
        warn_unapplied(wrapperTrack, fileName.String(), problem.String());
        // An instrument the track already plays stays, and is what it saves.
        if (!plays_instrument(wrapperTrack))
            wrapperTrack->KeepSettings(settings);
        return;
    }

    PlugInEntry* entry = static_cast<PlugInEntry*>(vst_list->ItemAt(index));
    BPath path(&entry->ref);
    wrapperTrack->LoadVSTi(path.Path());

    BMessage message;
    settings->FindMessage(kPresetKey, &message);
    if (VSTInstrumentPlugin* instrument = wrapperTrack->getHulm())
        instrument->LoadPreset(&message);
    message.MakeEmpty();
    settings->FindMessage(kWindowKey, &message);
    if (WPlugWindow* window = wrapperTrack->getWin())
        window->LoadPref(&message);

    if (!plays_instrument(wrapperTrack)) {
        BString problem;
        problem << "(" << (path.Path() != NULL ? path.Path() : entry->ref.name)
                << ") did not load";
        warn_unapplied(wrapperTrack, fileName.String(), problem.String());
        wrapperTrack->KeepSettings(settings);
    } else if ((wrapperTrack->getHulm()->fEffect->flags & effFlagsIsSynth) == 0) {
        // The catalogue keeps effects, but one in a track hears only the
        // silence the track hands it.
        BString text;
        text << "track \"" << wrapperTrack->getName() << "\": \"" << fileName
             << "\" is an effect, not an instrument: it makes no sound of its own";
        TrelkHost::Get()->Warn(text.String());
    }
}

bool
HulmTrackBoost::Load(Track* track, int, BFile* file, long, long code)
{
    if (code != kLegacySettingsCode || file == NULL || track == NULL)
        return false;
    // The block is read whatever follows; a block that holds no valid
    // message leaves the configuration empty.
    BMessage config;
    config.Unflatten(static_cast<BDataIO*>(file));
    int index = FindVSTi(kLegacyInstrument);
    if (index < 0)
        return false;

    SpecialTrack* wrapperTrack = static_cast<SpecialTrack*>(track);
    PlugInEntry* entry = static_cast<PlugInEntry*>(vst_list->ItemAt(index));
    BPath path(&entry->ref);
    wrapperTrack->LoadVSTi(path.Path());
    if (VSTInstrumentPlugin* instrument = wrapperTrack->getHulm())
        instrument->SetConfig(&config);
    return true;
}
