// The wrapper's factory: it builds the process's instrument catalogue the
// first time one is made, hands out its one track panel, makes wrapper
// tracks and stores each track's settings in the song.
//
// A track's settings are three keys, written in this order:
// "plugin_name" (the instrument's file name), "instrument_preset" (its
// sound, VSTInstrumentPlugin::SavePreset) and "window_settings" (its
// window's placement, WPlugWindow::SavePref). Loading finds the instrument
// again by file name in the catalogue. Settings that name an instrument
// the track cannot get are kept with the track and saved back unchanged
// (SpecialTrack::KeepSettings), and the host is told which track and file
// (TrelkHost::Warn).
//
// Threads. Factories must not be made on two threads at once (the first
// one builds the catalogue without a lock). The settings calls run on the
// host's thread, never from inside Process or a note call.
#ifndef HULM_HULM_TRACK_BOOST_H
#define HULM_HULM_TRACK_BOOST_H

#include <Entry.h>
#include <TrackBoost.h>

class BList;
class HulmPanel;

// The catalogue, a list of PlugInEntry* in the order the walk found them:
// NULL until the first factory is made, then built once and never freed.
extern BList* vst_list;
// The host's "VSTi" folder, filled while the catalogue is built.
extern entry_ref boost_ref;

class HulmTrackBoost : public TrackBoost {
public:
    // The code of the one block of older song files this factory reads: a
    // flattened configuration of the add-on called kLegacyInstrument.
    static constexpr long kLegacySettingsCode = 3000;
    static const char* const kLegacyInstrument;

    HulmTrackBoost();
    // The panel and the catalogue stay: the host may still show the panel.
    virtual ~HulmTrackBoost();

    // A new track without an instrument; the caller owns it.
    virtual Track* getTrack();
    virtual PlugPanel* getPanel();
    // Reads the legacy block (code 3000) from the file's position and gives
    // the track the kLegacyInstrument add-on with that configuration. Any
    // other code, or no file, is refused with false and nothing is read.
    virtual bool Load(Track* track, int, BFile* file, long, long code);
    virtual void SaveTrackSettings(Track* track, BMessage* settings);
    virtual void LoadTrackSettings(Track* track, BMessage* settings);

    // The index of the first catalogue entry whose file name is name
    // (exactly, case counting), or -1.
    int FindVSTi(const char* name);

    HulmPanel* panel;
};

#endif // HULM_HULM_TRACK_BOOST_H
