// The knob thread, and the knobs trelk knows of each kind's panel.
#include "PanelKnobs.h"

#include <BPot.h>
#include <PlugPanel.h>
#include <Track.h>
#include <Window.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// How often the thread looks for control changes: well within a block of
// audio, so that a knob moves by the next block or the one after.
constexpr auto kPollInterval = std::chrono::milliseconds(2);

void collect_knobs(BView* view, std::vector<BPot*>* knobs)
{
    for (int32 i = 0; i < view->CountChildren(); i++) {
        BView* child = view->ChildAt(i);
        if (BPot* knob = dynamic_cast<BPot*>(child))
            knobs->push_back(knob);
        collect_knobs(child, knobs);
    }
}

} // namespace

std::vector<KnobMapping> PanelKnobs::DefaultMapping(const std::string& kind)
{
    return default_knob_controllers(kind);
}

std::vector<std::string> PanelKnobs::KnobNames(const std::string& kind)
{
    std::vector<std::string> names;
    for (const KnobMapping& row : DefaultMapping(kind))
        names.push_back(row.knob);
    return names;
}

int32 PanelKnobs::KnobValue(int32 value, int32 min, int32 max)
{
    value = std::clamp(value, 0, 127);
    return min + static_cast<int32>(std::lround(value * (max - min) / 127.0));
}

PanelKnobs::PanelKnobs(PlugPanel* panel, Track* track, const std::string& kind,
    const std::vector<int32>& mapping, SpscRing<LiveControlChange>* changes)
    : fPanel(panel), fTrack(track), fKind(kind), fMapping(mapping), fChanges(changes)
{
    fMapping.resize(128, -1);
}

PanelKnobs::~PanelKnobs()
{
    Stop();
}

bool PanelKnobs::Start(std::string* why)
{
    const size_t expected = KnobNames(fKind).size();
    collect_knobs(fPanel, &fKnobs);
    if (fKnobs.size() != expected) {
        *why = "the " + fKind + " panel has " + std::to_string(fKnobs.size())
            + " knobs, not the " + std::to_string(expected) + " trelk knows";
        fKnobs.clear();
        return false;
    }
    fWindow = new BWindow(fPanel->Frame(), "TrackInfo", B_TITLED_WINDOW, 0);
    fWindow->AddChild(fPanel);
    // The window runs without being shown: live turns the panel's knobs
    // from MIDI, and on a desktop no window should appear whose close box
    // would quit it (and the factory's panel with it) under the player.
    fWindow->Run();
    // The host binds a panel while it is in a window, as the panel expects.
    fPanel->Reset(fTrack);
    fThread = std::thread([this] { _Run(); });
    return true;
}

void PanelKnobs::_Run()
{
    while (!fStopping.load(std::memory_order_acquire)) {
        LiveControlChange change;
        if (!fChanges->Pop(&change)) {
            std::this_thread::sleep_for(kPollInterval);
            continue;
        }
        const int32 index = fMapping[change.controller & 0x7F];
        if (index < 0 || index >= static_cast<int32>(fKnobs.size()))
            continue;
        BPot* knob = fKnobs[index];
        if (!fWindow->Lock())
            return;
        knob->SetValue(KnobValue(change.value, knob->Min(), knob->Max()));
        knob->Invoke();
        fWindow->Unlock();
        fTurned.fetch_add(1, std::memory_order_relaxed);
    }
}

void PanelKnobs::Stop()
{
    if (fThread.joinable()) {
        fStopping.store(true, std::memory_order_release);
        fThread.join();
    }
    if (fWindow == nullptr)
        return;
    // The knob messages already sent are handled before the window quits;
    // the panel is unbound and handed back before the window could delete it.
    fWindow->Lock();
    fPanel->Reset(nullptr);
    fWindow->RemoveChild(fPanel);
    fWindow->Quit();
    fWindow = nullptr;
}
