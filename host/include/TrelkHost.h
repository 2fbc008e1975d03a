// The host application object that add-ons may message.
#ifndef TRELK_HOST_H
#define TRELK_HOST_H

#include <SupportDefs.h>
#include <TrackKnob.h>

#include <atomic>
#include <string>
#include <vector>

class BWindow;
class Track;

// How a wrapper runs its instruments: in its own process (the default
// until the host says otherwise) or each in a bridge process.
struct InstrumentIsolation {
    bool isolate = false;
    // How long a bridge may take over one block before its track is lost.
    int32 timeoutMs = 1000;
};

// A track that said it can no longer sound, as the host reads it back off
// the audio thread: the text is copied, the frame is the first frame of
// the block that was being rendered when the report came.
struct LostTrackReport {
    const Track* track = nullptr;
    std::string why;
    int64 frame = 0;
};

class TrelkHost {
public:
    // Messages add-ons send with SendMessage.
    enum {
        // Returns once no track's Process is running, and keeps every
        // Process out until kResumeAudio. Holds nest: each kHoldAudio
        // needs its kResumeAudio.
        kHoldAudio = 3,
        kResumeAudio = 4,
    };

    static TrelkHost* Get();

    // Codes 3 and 4 as above; any other code returns B_BAD_VALUE.
    status_t SendMessage(int code, void*, void*);

    // Host side, around every block of Process calls on a rendering thread.
    // EnterAudio waits while audio is held off; it takes no lock when it is
    // not. Every EnterAudio is paired with one LeaveAudio.
    void EnterAudio();
    void LeaveAudio();
    // EnterAudio for a thread that must never wait (a real-time audio
    // callback): false, at once, while audio is held off; true when the
    // block may run, to be paired with one LeaveAudio.
    bool TryEnterAudio();

    // A line for the user about something an add-on could not do (a
    // setting it could not apply), printed by the host on standard error
    // as "trelk: warning: TEXT". Add-ons' own diagnostics stay on standard
    // output; this is for what the user must act on.
    void Warn(const char* text);
    // How many warnings add-ons have given so far: the host tells from it
    // whether an add-on could do what it was just asked to (play the
    // instrument the command line names).
    int32 WarningCount() const { return fWarnings.load(); }

    // The audio format that tracks are made for. The host sets it before
    // it makes the tracks of a song or of a live run; add-ons read it when
    // they make a track (the synth's factory) or load an instrument (the
    // wrapper), never on the rendering thread. 44100 Hz until the host
    // says otherwise (--rate, or the rate the sound system runs at).
    static constexpr double kDefaultSampleRate = 44100.0;
    double SampleRate() const { return fSampleRate.load(std::memory_order_relaxed); }
    // The longest step, in samples at that rate, that the host will send
    // with SM_STEP_LENGTH to the tracks it makes from now on, so that what
    // grows with the step (the synth's echo) is made once, before audio
    // runs. 0 when the host cannot say.
    double LongestStepLength() const { return fLongestStep.load(std::memory_order_relaxed); }
    // Host side. A rate that is not a positive number leaves the rate as
    // it was and returns B_BAD_VALUE; so does a negative or NaN step.
    status_t SetSampleRate(double rate);
    status_t SetLongestStepLength(double samples);

    // Whether a track shows the window it makes for what it plays (the
    // wrapper's instrument window) as it makes it, as a host with a screen
    // does: true unless the host says otherwise. trelk's commands say
    // false before they make a track: nothing would see those windows, and
    // a window that is never shown has no thread and no timer. Such a
    // window is still made, and shows when something shows it (the
    // panel's window button, trelk edit). Read from any thread.
    bool ShowsTrackWindows() const { return fShowsTrackWindows.load(std::memory_order_relaxed); }
    void SetShowsTrackWindows(bool shows)
    {
        fShowsTrackWindows.store(shows, std::memory_order_relaxed);
    }

    // The window a track shows for what it plays (the wrapper's instrument
    // window), as the add-on names it when it makes one; NULL (or a
    // track's destructor naming none) withdraws it before the window goes.
    // The host shows, watches or draws it (trelk edit, trelk snapshot);
    // an add-on whose tracks have no window of their own names none, and
    // the host shows the add-on's panel instead. Not for the rendering
    // thread: it takes a lock.
    void SetTrackWindow(Track* track, BWindow* window);
    BWindow* TrackWindow(Track* track) const;

    // The knobs the host may turn on a track (TrackKnob.h), in order: knob
    // i is turned with Message(synth_knob_message(i), value). An add-on
    // publishes them when it makes a track or gives it another instrument;
    // publishing again replaces the list, and a count of 0 (or a track's
    // destructor calling it so) withdraws it. The names are copied. Not for
    // the rendering thread: it takes a lock and allocates.
    void PublishKnobs(Track* track, const TrackKnob* knobs, int32 count);
    // Host side: the track's knobs as last published; empty when none.
    std::vector<PublishedKnob> KnobsOf(Track* track) const;

    // How a wrapper runs its instruments. Set by the host before it makes
    // any track, like the sample rate; read by the wrapper when it loads
    // an instrument, never on the rendering thread. A timeout below 1 ms
    // leaves the isolation as it was and returns B_BAD_VALUE.
    status_t SetInstrumentIsolation(const InstrumentIsolation& isolation);
    InstrumentIsolation Isolation() const;

    // A track that can no longer sound says so, from any thread, the
    // render thread included: it allocates nothing, takes no lock, does no
    // I/O. why is a text the add-on keeps unchanged until the track is
    // deleted (it names the instrument and what happened, e.g.
    // "Nekobi-vst.so crashed (signal 11)"). Only the first report of a
    // track counts. A report that finds the table of lost tracks full
    // still counts as a lost track; it is read back without its track.
    void ReportTrackLost(const Track* track, const char* why);

    // Host side. The first frame of the block about to be rendered, at
    // each block start on the thread that renders it, so that a report can
    // say where the song was. A report on a thread that renders takes that
    // thread's frame (the threads of a pool are at blocks of their own);
    // one from another thread takes the frame published last. Allocates
    // nothing, takes no lock.
    void PublishBlockFrame(int64 frame);
    // Host side, off the audio thread, while the tracks reported live:
    // the reports not read before, in the order they came. Each track is
    // read back once.
    std::vector<LostTrackReport> TakeLostTracks();
    // How many tracks were lost since the program started, those that
    // found the table full included.
    int32 LostTrackCount() const { return fLostTracks.load(); }
    // Host side, when it deletes a track: its report, read or not, is
    // forgotten, so that another track made at the same address may be
    // lost again and a text that goes with the track is not read. Its slot
    // is not used again.
    void ForgetTrack(const Track* track);

    // For tests: whether audio is held off now.
    bool IsHeld() const { return fHolds.load() > 0; }
    // For tests: observer, when set, is called with the code of every
    // message 3 and 4 once the host has acted on it (after the wait of a
    // 3), on the sender's thread. NULL stops it.
    typedef void (*message_observer)(int code);
    void SetMessageObserver(message_observer observer) { fObserver.store(observer); }

private:
    TrelkHost() = default;

    std::atomic<int32> fHolds{0};
    std::atomic<int32> fRunning{0};
    std::atomic<message_observer> fObserver{nullptr};
    std::atomic<double> fSampleRate{kDefaultSampleRate};
    std::atomic<double> fLongestStep{0.0};
    std::atomic<int32> fWarnings{0};

    std::atomic<bool> fIsolate{false};
    std::atomic<int32> fIsolationTimeoutMs{1000};

    // The table of lost tracks: a fixed number of slots, claimed in order
    // by a compare-and-swap of their track from null, so that a report
    // needs neither a lock nor memory. A slot is claimed once in the life
    // of the process and never given back (a withdrawn or forgotten one
    // keeps a mark instead of null): so a slot is only claimed after every
    // slot before it, and of two first reports of one track that race, the
    // later one always finds the earlier one's slot before its own. 256
    // tracks lost in one run is far more than any song has instruments.
    static constexpr int32 kLostSlots = 256;
    enum { kSlotFree = 0, kSlotReported, kSlotRead };
    struct LostSlot {
        std::atomic<int32> state{kSlotFree};
        std::atomic<const Track*> track{nullptr};
        std::atomic<const char*> why{nullptr};
        std::atomic<int64> frame{0};
    };
    LostSlot fLostSlots[kLostSlots];
    std::atomic<int64> fBlockFrame{0};
    std::atomic<int32> fLostTracks{0};
    // Reports that found the table full, not yet read back.
    std::atomic<int32> fUnslottedLost{0};
    std::atomic<bool> fShowsTrackWindows{true};
};

#endif
