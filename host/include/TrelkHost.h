// The host application object that add-ons may message.
#ifndef TRELK_HOST_H
#define TRELK_HOST_H

#include <SupportDefs.h>

#include <atomic>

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

    // A line for the user about something an add-on could not do (a
    // setting it could not apply), printed by the host on standard error
    // as "trelk: warning: TEXT". Add-ons' own diagnostics stay on standard
    // output; this is for what the user must act on.
    void Warn(const char* text);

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
};

#endif
