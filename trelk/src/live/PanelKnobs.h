// Control changes from a MIDI keyboard turn the knobs of a track's panel,
// by the same path as a user's hand: the panel is put in a window of its
// own and bound to the track, and for each control change a thread of
// ours moves the knob under the window's lock and invokes it, so that the
// panel's own code applies it on the window's thread. What a knob does to
// the sound is thus exactly what turning it on the panel does.
//
// The audio thread hands the control changes over through a lock-free
// ring that this thread polls; it never waits for them to be applied.
#ifndef TRELK_PANEL_KNOBS_H
#define TRELK_PANEL_KNOBS_H

#include "KeyboardSource.h"
#include "SpscRing.h"

#include <KnobControllers.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

class BPot;
class BWindow;
class PlugPanel;
class Track;

class PanelKnobs {
public:
    // The knobs of a kind's panel, in the order the panel holds them;
    // empty for a kind whose panel has none that trelk knows.
    static std::vector<std::string> KnobNames(const std::string& kind);
    // The control changes that turn them unless told otherwise: the table
    // that MIDI files' control changes follow too (KnobControllers.h).
    static std::vector<KnobMapping> DefaultMapping(const std::string& kind);
    // A control change value, 0 to 127, as a knob position from min to max:
    // 0 is min, 127 is max, 64 the middle (rounded to the nearest step).
    static int32 KnobValue(int32 value, int32 min, int32 max);

    // mapping[controller] is the index of a knob in KnobNames, or -1.
    PanelKnobs(PlugPanel* panel, Track* track, const std::string& kind,
        const std::vector<int32>& mapping, SpscRing<LiveControlChange>* changes);
    ~PanelKnobs(); // stops
    PanelKnobs(const PanelKnobs&) = delete;
    PanelKnobs& operator=(const PanelKnobs&) = delete;

    // Shows the panel in its window, bound to the track, and starts the
    // thread. Fails (with *why) when the panel does not hold the knobs its
    // kind should.
    bool Start(std::string* why);
    // Ends the thread and takes the panel out of the window again (the
    // factory owns it), then closes the window.
    void Stop();

    // Control changes that turned a knob.
    int64 Turned() const { return fTurned.load(std::memory_order_relaxed); }

private:
    void _Run();

    PlugPanel* fPanel;
    Track* fTrack;
    std::string fKind;
    std::vector<int32> fMapping;
    SpscRing<LiveControlChange>* fChanges;
    BWindow* fWindow = nullptr;
    std::vector<BPot*> fKnobs;
    std::atomic<bool> fStopping{false};
    std::atomic<int64> fTurned{0};
    std::thread fThread;
};

#endif
