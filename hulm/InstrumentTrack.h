// What the track panel needs of the wrapper track it is pointed at, and
// nothing more: the wrapper's SpecialTrack derives from Track and from this
// class, and the panel finds it behind the host's Track* with a
// dynamic_cast (a track of another kind gives NULL, which the panel
// ignores). Kept apart from SpecialTrack so that the panel builds and is
// tested against any track that offers these operations.
#ifndef HULM_INSTRUMENT_TRACK_H
#define HULM_INSTRUMENT_TRACK_H

class VSTInstrumentPlugin;
class WPlugWindow;

class InstrumentTrack {
public:
    // The track's instrument window, NULL while it has no instrument.
    virtual WPlugWindow* getWin() = 0;
    // The track's instrument, NULL while it has none.
    virtual VSTInstrumentPlugin* getHulm() = 0;
    // Replaces the instrument by one loaded from the add-on at path (which
    // also brings up its window), or removes it for NULL. Called on the
    // panel's window thread.
    virtual void LoadVSTi(const char* path) = 0;

protected:
    // The track is deleted as a Track, never through this class.
    ~InstrumentTrack() {}
};

#endif // HULM_INSTRUMENT_TRACK_H
