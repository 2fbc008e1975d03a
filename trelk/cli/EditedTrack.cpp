// EditedTrack; see EditedTrack.h.
#include "EditedTrack.h"

#include "Messages.h"

#include <ExitCodes.h>
#include <Handler.h>
#include <Looper.h>
#include <Message.h>
#include <OS.h>
#include <PlugPanel.h>
#include <TrackBoost.h>
#include <TrelkHost.h>
#include <Window.h>

namespace {

// Where our window for a panel first shows, as the platform's host puts
// its track window below its own.
const float kPanelLeft = 100;
const float kPanelTop = 100;

// The window that holds an add-on's panel. Its close box hides it, as the
// instrument window's does, so that a closed window is one that is hidden
// and the panel in it stays alive for Close() to take out.
class PanelWindow : public BWindow {
public:
    explicit PanelWindow(BRect frame)
        : BWindow(frame, "TrackInfo", B_TITLED_WINDOW, B_NOT_ZOOMABLE | B_ASYNCHRONOUS_CONTROLS)
    {
    }

    bool QuitRequested() override
    {
        Hide();
        return false;
    }
};

// What a window's thread has handled up to: it releases its semaphore when
// its message comes, after everything posted before it.
class Marker : public BHandler {
public:
    enum { kMark = 'mark' };
    explicit Marker(sem_id handled) : BHandler("edit marker"), fHandled(handled) {}

    void MessageReceived(BMessage* message) override
    {
        if (message->what == kMark)
            release_sem(fHandled);
        else
            BHandler::MessageReceived(message);
    }

private:
    sem_id fHandled;
};

// How long a settle waits for a window's thread.
const bigtime_t kSettleTimeout = 3 * 1000 * 1000;

std::string in_quotes(const std::string& text)
{
    return "\"" + text + "\"";
}

} // namespace

EditedTrack::~EditedTrack()
{
    Close();
}

int EditedTrack::Open(const Song& song, const SongDocument& document, const std::string& file,
    const AddOns& addOns, const std::string& name)
{
    size_t index = song.tracks.size();
    for (size_t i = 0; i < song.tracks.size() && index == song.tracks.size(); i++) {
        if (song.tracks[i].name == name)
            index = i;
    }
    if (index == song.tracks.size()) {
        std::string names;
        for (const SongTrack& other : song.tracks)
            names += (names.empty() ? "" : ", ") + in_quotes(other.name);
        trelk_fail(file + ": no track " + in_quotes(name) + " in the song (its tracks: "
            + (names.empty() ? "none" : names) + ")");
        return kExitUsage;
    }

    fDocument = document;
    std::string why;
    int32 failed = -1;
    if (!fTracks.MakeSong(song, addOns, &failed, &why)) {
        for (const AddOns::Failure& failure : addOns.Failures())
            trelk_fail("warning: the add-on " + failure.path + " was not loaded: " + failure.reason);
        trelk_fail(song_error_at(document, file, "/tracks/" + std::to_string(failed) + "/kind", why)
                       .Text());
        return kExitAddOn;
    }
    for (const std::string& warning : fTracks.Warnings())
        trelk_fail("warning: " + warning);
    fTrack = fTracks.Tracks()[index];
    fName = name;
    fKind = song.tracks[index].kind;

    fWindow = TrelkHost::Get()->TrackWindow(fTrack);
    if (fWindow != nullptr)
        return kExitOK;
    PlugPanel* panel = fTracks.Factories()[index]->getPanel();
    if (panel == nullptr) {
        trelk_fail("track " + in_quotes(name) + ": the " + fKind
            + " add-on gives neither a window nor a panel for it");
        return kExitAddOn;
    }
    // The window is made on this thread, which holds its lock until it is
    // shown; the host binds a panel while it is in a window, as the panel
    // expects.
    BRect frame = panel->Frame();
    frame.OffsetTo(kPanelLeft, kPanelTop);
    fWindow = new PanelWindow(frame);
    panel->MoveTo(0, 0);
    fWindow->AddChild(panel);
    panel->Reset(fTrack);
    fPanel = panel;
    return kExitOK;
}

void EditedTrack::Show()
{
    if (fWindow == nullptr || fShown)
        return;
    // Shows nest: a window a host showed already is not shown twice, so
    // that its close box still hides it.
    if (fWindow->Lock()) {
        if (fWindow->IsHidden())
            fWindow->Show();
        fWindow->Unlock();
    }
    fShown = true;
}

bool EditedTrack::IsClosed() const
{
    return fShown && fWindow != nullptr && fWindow->IsHidden();
}

std::string EditedTrack::SongText() const
{
    _Settle();
    return resave_song(fDocument, fTracks.SaveSettings());
}

void EditedTrack::_Settle() const
{
    if (fWindow == nullptr || fWindow->Thread() < 0)
        return;
    const sem_id handled = create_sem(0, "edit settled");
    if (handled < 0)
        return;
    Marker* marker = new Marker(handled);
    if (fWindow->LockWithTimeout(kSettleTimeout) != B_OK) {
        delete marker;
        delete_sem(handled);
        return;
    }
    fWindow->AddHandler(marker);
    fWindow->Unlock();
    // Twice: a message handled before the first mark (the mouse turning a
    // knob) may post another (the knob's own) after it.
    for (int round = 0; round < 2; round++) {
        if (fWindow->PostMessage(Marker::kMark, marker) != B_OK
            || acquire_sem_etc(handled, 1, B_RELATIVE_TIMEOUT, kSettleTimeout) != B_OK)
            break;
    }
    if (fWindow->LockWithTimeout(kSettleTimeout) != B_OK) {
        // A stuck window may still hand its mark over: the marker and its
        // semaphore stay for it.
        return;
    }
    fWindow->RemoveHandler(marker);
    fWindow->Unlock();
    delete marker;
    delete_sem(handled);
}

void EditedTrack::Close()
{
    if (fPanel != nullptr && fWindow != nullptr && fWindow->Lock()) {
        // Unbound before it leaves, so that it keeps no track that goes.
        fPanel->Reset(nullptr);
        fWindow->RemoveChild(fPanel);
        fWindow->Quit();
    }
    fPanel = nullptr;
    fWindow = nullptr;
    fTrack = nullptr;
    fShown = false;
    fTracks.Clear();
}
