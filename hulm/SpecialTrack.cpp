// SpecialTrack, the wrapper's track; see SpecialTrack.h.

#include "SpecialTrack.h"

#include "VSTInstrument.h"
#include "WPlugWindow.h"

#include <Message.h>
#include <SynthMessage.h>
#include <TrackKnob.h>
#include <TrelkHost.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// The release stopVoice sends when no note has started since the last
// Reset: note 60, with the velocity argument 100 (which SendNote clamps to
// the loudest MIDI velocity).
const int32 kDefaultNote = 60;
const float kDefaultVelocity = 100.0f;

// Host messages around every change of the instrument that Process uses.
void
hold_audio()
{
    TrelkHost::Get()->SendMessage(TrelkHost::kHoldAudio, NULL, NULL);
}

void
resume_audio()
{
    TrelkHost::Get()->SendMessage(TrelkHost::kResumeAudio, NULL, NULL);
}

// The instrument's parameters as the track's knobs: one per parameter, by
// the name the plug-in gives it, from 0 to 1. Asked on the loading thread
// before the instrument plays, so that nothing calls the plug-in while it
// renders.
std::vector<std::string>
parameter_names(const VSTInstrumentPlugin* instrument)
{
    std::vector<std::string> names;
    const int32 count = instrument->CountParameters();
    names.reserve(size_t(count));
    for (int32 i = 0; i < count; i++)
        names.push_back(instrument->ParameterName(i).String());
    return names;
}

void
publish_knobs(Track* track, const std::vector<std::string>& names)
{
    std::vector<TrackKnob> knobs;
    knobs.reserve(names.size());
    for (const std::string& name : names)
        knobs.push_back({name.c_str(), 0.0f, 1.0f});
    TrelkHost::Get()->PublishKnobs(track, knobs.data(), int32(knobs.size()));
}

// target[i] := block[i] × gain + target[i]. The host's buffers never
// overlap the track's own scratch blocks, which lets the loop vectorise.
void
add_scaled(float* __restrict target, const float* __restrict block, float gain, long frames)
{
    for (long i = 0; i < frames; i++)
        target[i] = block[i] * gain + target[i];
}

} // namespace

SpecialTrack::SpecialTrack(const char*)
    :
    buffer0(new(std::nothrow) float[kScratchFrames]),
    buffer1(new(std::nothrow) float[kScratchFrames]),
    instrument(NULL),
    window(NULL),
    fKeptSettings(NULL),
    fPolyphonic(false)
{
    channels[0] = buffer0;
    channels[1] = buffer1;
    ResetName();
}

SpecialTrack::~SpecialTrack()
{
    // Withdraws the knobs as well.
    LoadVSTi(NULL);
    delete[] buffer0;
    delete[] buffer1;
}

void
SpecialTrack::LoadVSTi(const char* path)
{
    KeepSettings(NULL);

    if (instrument != NULL) {
        // The window goes first, so that no window thread still uses the
        // instrument when it is deleted.
        TrelkHost::Get()->SetTrackWindow(this, NULL);
        if (window != NULL && window->Lock())
            window->Quit();
        VSTInstrumentPlugin* old = instrument;
        hold_audio();
        instrument = NULL;
        resume_audio();
        // Outside the hold-off: closing a plug-in may take a while, and no
        // Process can reach it any more.
        delete old;
        window = NULL;
    }
    // Without an instrument the track has no knobs.
    TrelkHost::Get()->PublishKnobs(this, NULL, 0);

    if (path == NULL)
        return;

    // Loading the add-on and building its window happen while the track
    // still plays what it had (nothing, here). The parameters' names are
    // asked before the window exists, while nothing but this thread can
    // call the plug-in.
    VSTInstrumentPlugin* loaded = new(std::nothrow) VSTInstrumentPlugin(path);
    if (loaded == NULL)
        return;
    // An isolated instrument whose bridge is lost reports this track.
    loaded->SetTrack(this);
    const std::vector<std::string> names = parameter_names(loaded);
    WPlugWindow* loadedWindow = new(std::nothrow) WPlugWindow(loaded, true);
    if (loadedWindow == NULL) {
        delete loaded;
        return;
    }
    setWin(loadedWindow);
    TrelkHost::Get()->SetTrackWindow(this, loadedWindow);
    // A host without a screen leaves the window hidden: it then has no
    // thread and no timer until the panel's window button shows it.
    if (TrelkHost::Get()->ShowsTrackWindows())
        loadedWindow->Show();
    else
        loadedWindow->LeaveUnshown();
    loadedWindow->SetTitle(getName());

    // The track's note goes with the swap, inside the same hold-off: the
    // host's note calls read it, and they are held off as well. Silencing
    // the new instrument only queues its all-notes-off, which waits for
    // nothing.
    hold_audio();
    instrument = loaded;
    Reset();
    resume_audio();
    publish_knobs(this, names);
}

void
SpecialTrack::KeepSettings(const BMessage* settings)
{
    delete fKeptSettings;
    fKeptSettings = settings != NULL ? new(std::nothrow) BMessage(*settings) : NULL;
}

void
SpecialTrack::Process(float** buffers, long count, int offset)
{
    VSTInstrumentPlugin* plugin = instrument;
    if (plugin == NULL || buffers == NULL || buffers[0] == NULL || buffers[1] == NULL
        || buffer0 == NULL || buffer1 == NULL)
        return;

    float* left = buffers[0] + offset;
    float* right = buffers[1] + offset;
    // A block longer than the scratch blocks is rendered in pieces, so
    // that every frame is rendered and nothing is written past them.
    for (long done = 0; done < count;) {
        long piece = count - done < kScratchFrames ? count - done : kScratchFrames;
        memset(buffer0, 0, sizeof(float) * piece);
        memset(buffer1, 0, sizeof(float) * piece);
        // The silent scratch blocks are the instrument's inputs as well.
        plugin->FilterFloat(channels, channels, int32(piece), NULL);
        add_scaled(left + done, buffer0, gainA, piece);
        add_scaled(right + done, buffer1, gainB, piece);
        done += piece;
    }
}

int
SpecialTrack::newVoice(Note* note, int)
{
    if (instrument == NULL || note == NULL)
        return 0;
    activeNote = note;
    if (IsPolyphonic())
        instrument->SendVoice(note->getNote(), note->getVolume(), true);
    else
        instrument->SendNote(note->getNote(), note->getVolume(), true);
    return 0;
}

void
SpecialTrack::stopVoice(int note)
{
    if (instrument == NULL)
        return;
    if (IsPolyphonic()) {
        // The instrument keeps the notes that sound and the velocity each
        // started with; a note that does not sound is released all the
        // same, which a plug-in takes as nothing.
        if (note < 0)
            instrument->StopAll();
        else
            instrument->SendVoice(note, 0.0f, false);
        return;
    }
    if (activeNote == NULL) {
        instrument->SendNote(kDefaultNote, kDefaultVelocity, false);
        return;
    }
    if (note < 0 || note == activeNote->getNote())
        instrument->SendNote(activeNote->getNote(), activeNote->getVolume(), false);
}

void
SpecialTrack::Message(SynthMessage code, float value)
{
    if (code == SM_RESET || code == SM_NOTES_OFF) {
        stopVoice(-1);
        return;
    }
    if (code == SM_POLYPHONY) {
        // 1 turns it on; 0, and anything that is not a number, off.
        fPolyphonic.store(value >= 0.5f, std::memory_order_relaxed);
        return;
    }
    if (instrument == NULL)
        return;
    if (code == SM_MIDI_EVENT) {
        unsigned char bytes[3];
        synth_midi_bytes(value, bytes);
        instrument->SendMidi(bytes[0], bytes[1], bytes[2]);
        return;
    }
    // Knob i is the instrument's parameter i; the instrument ignores an
    // index it does not have. (Worked out in 64 bits: the host may send
    // any code.)
    const int64 knob = int64(code) - int64(SM_KNOB);
    if (knob >= 0 && knob < int64(VSTInstrumentPlugin::kMaxParameters))
        instrument->QueueParameter(int32(knob), value);
}

void
SpecialTrack::Reset()
{
    activeNote = NULL;
    goOff();
}

void
SpecialTrack::goOn()
{
}

void
SpecialTrack::goOff()
{
    if (instrument != NULL)
        instrument->StopAll();
}

int
SpecialTrack::getModel()
{
    return 10;
}

const char*
SpecialTrack::getPreferredName()
{
    return "VSTi Wrap";
}

void
SpecialTrack::NoteReady(int, int, float)
{
}
