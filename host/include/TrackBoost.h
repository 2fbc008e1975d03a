// The factory for one kind of track, and the add-on entry point. Slot
// order of the virtual operations is part of the contract; keep it.
#ifndef TRELK_TRACK_BOOST_H
#define TRELK_TRACK_BOOST_H

#include <Entry.h>
#include <SupportDefs.h>

class BFile;
class BMessage;
class PlugPanel;
class Track;
class TrackManager;

class TrackBoost {
public:
    // Host body: leaves trackManager usable at once.
    TrackBoost();

    virtual ~TrackBoost() {}                                          // 1
    virtual Track* getTrack() { return nullptr; }                     // 2
    virtual PlugPanel* getPanel() { return nullptr; }                 // 3
    // Reads a block of an older song file from the file's position.
    virtual bool Load(Track*, int, BFile*, long, long) { return true; } // 4
    virtual void SaveBoosterSettings(BMessage*) {}                    // 5
    virtual void SaveTrackSettings(Track*, BMessage*) {}              // 6
    virtual void LoadBoosterSettings(BMessage*) {}                    // 7
    virtual void LoadTrackSettings(Track*, BMessage*) {}              // 8
    virtual void RefReceived(entry_ref, Track*, BMessage*) {}         // 9
    virtual void Init(TrackManager* manager);                         // 10 (host)
    virtual void Reset() {}                                           // 11
    virtual void Restart() {}                                         // 12

    char name[100];
    int16 model;
    TrackManager* trackManager;
};

// What each add-on exports, with plain C linkage, as "main_plugin": a new
// factory, made with the add-on's own operator new, that the host keeps.
typedef TrackBoost* (*main_plugin_func)();

#define TRELK_ADDON_ENTRY_NAME "main_plugin"

#endif
