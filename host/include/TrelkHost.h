// The host application object that add-ons may message.
#ifndef TRELK_HOST_H
#define TRELK_HOST_H

#include <SupportDefs.h>
#include <TrackKnob.h>

#include <atomic>
#include <vector>

class BWindow;
class Track;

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
    std::atomic<bool> fShowsTrackWindows{true};
};

#endif
