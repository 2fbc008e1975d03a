// The wrapper's track: plays the host's notes through one VST instrument
// and adds the instrument's two channels, times the track's gains, into the
// host's buffers. While it has an instrument it has that instrument's
// window too.
//
// Threads. Process and the note calls come from the host inside its audio
// hold-off (TrelkHost::EnterAudio/LeaveAudio); LoadVSTi runs on the thread
// of whoever calls it (the panel's window thread, or the host while it
// loads settings) and changes the instrument that they use only between
// host messages 3 and 4, when none of them runs. LoadVSTi must never be
// called from inside Process or a note call: its message 3 would wait for
// the very block that called it.
#ifndef HULM_SPECIAL_TRACK_H
#define HULM_SPECIAL_TRACK_H

#include <Track.h>

#include <atomic>

class BMessage;
class VSTInstrumentPlugin;
class WPlugWindow;

class SpecialTrack : public Track {
public:
    // Frames in each scratch block; Process renders longer blocks in pieces
    // of this size.
    static constexpr long kScratchFrames = 1024;

    // The argument is ignored.
    SpecialTrack(const char* path);
    virtual ~SpecialTrack();

    virtual void goOn();
    virtual void goOff();
    virtual void Reset();
    // SM_RESET and SM_NOTES_OFF release the note (every note, when the
    // track plays several at once). SM_MIDI_EVENT hands its MIDI message to
    // the instrument (a program change selects the instrument's program
    // instead), and synth_knob_message(i) sets the instrument's parameter
    // i (0 to 1), all queued with the notes and given to the plug-in right
    // before its next render. SM_POLYPHONY 1 makes the track play several
    // notes at once, 0 (its start) one at a time; the host sends it before
    // the track renders, from any thread.
    virtual void Message(SynthMessage code, float value);
    virtual void Process(float** buffers, long count, int offset);
    virtual int getModel();
    // One note at a time: a new note first releases the one before it, and
    // stopVoice releases the active note (a note number that is not the
    // active note's does nothing). Several at once: a new note only starts
    // (the instrument allocates its voices), and stopVoice(note) releases
    // that note alone; stopVoice(-1) releases every note.
    virtual int newVoice(Note* note, int);
    virtual void stopVoice(int note);
    bool IsPolyphonic() const { return fPolyphonic.load(std::memory_order_relaxed); }
    virtual const char* getPreferredName();
    // The last slot; nothing calls it.
    virtual void NoteReady(int, int, float);

    // Replaces the instrument by a new one from the add-on at path (a new
    // window comes with it), or removes it for NULL. Settings kept with the
    // track (below) go: the track's instrument is now of its own choosing.
    // The track's knobs follow (TrelkHost::PublishKnobs): one per parameter
    // of the new instrument, up to VSTInstrumentPlugin::kMaxParameters,
    // named as the plug-in names it, from 0 to 1; none without one.
    void LoadVSTi(const char* path);

    // The instrument's window and the instrument, NULL while there is none.
    WPlugWindow* getWin() { return window; }
    VSTInstrumentPlugin* getHulm() { return instrument; }
    void setWin(WPlugWindow* w) { window = w; }

    // Settings that named an instrument the track could not get (one not
    // in the catalogue, or one whose add-on did not load), kept so that
    // saving the track writes them back unchanged instead of losing its
    // instrument, sound and window placement. A copy is kept; NULL drops
    // it. Only LoadVSTi and this call change it.
    void KeepSettings(const BMessage* settings);
    const BMessage* KeptSettings() const { return fKeptSettings; }

    float* channels[2];
    float* buffer0;
    float* buffer1;
    VSTInstrumentPlugin* instrument;
    WPlugWindow* window;

private:
    BMessage* fKeptSettings;
    // Set by SM_POLYPHONY, read by the note calls, which may run on
    // another thread.
    std::atomic<bool> fPolyphonic;
};

#endif // HULM_SPECIAL_TRACK_H
