// Playing a track from MIDI input, on the audio thread.
#include "KeyboardSource.h"

#include <KnobControllers.h>
#include <Song.h>
#include <SynthMessage.h>
#include <Track.h>

#include <algorithm>
#include <cmath>

double KeyboardSource::LongestStepLength(int32 stepsPerBeat, int32 sampleRate)
{
    return trelk_sent_step_length(kMinTempo, stepsPerBeat, sampleRate);
}

KeyboardSource::KeyboardSource(Track* track, double tempo, int32 stepsPerBeat,
    int32 sampleRate, SpscRing<LiveControlChange>* controls)
    : fTrack(track), fStepsPerBeat(stepsPerBeat), fClockGap(sampleRate),
      fShortestStep(trelk_step_length(kMaxTempo, stepsPerBeat, sampleRate)),
      fLongestStep(trelk_step_length(kMinTempo, stepsPerBeat, sampleRate)),
      fControls(controls),
      fStepLength(static_cast<float>(trelk_step_length(
          std::clamp(tempo, kMinTempo, kMaxTempo), stepsPerBeat, sampleRate)))
{
}

void KeyboardSource::_SendStepLength(double samples)
{
    const float value = static_cast<float>(samples);
    // The track counts whole samples: only a change of those is news.
    if (fStepLengthSent && std::trunc(value) == std::trunc(fStepLength))
        return;
    fStepLength = value;
    fStepLengthSent = true;
    fTrack->Message(SM_STEP_LENGTH, value);
}

void KeyboardSource::_Clock(int64 frame)
{
    if (fTickCount > 0 && frame - fTicks[fTickCount - 1] > fClockGap)
        fTickCount = 0;
    if (fTickCount == kClockTicksPerBeat + 1) {
        std::copy(fTicks + 1, fTicks + fTickCount, fTicks);
        fTickCount--;
    }
    fTicks[fTickCount++] = frame;
    // A quarter of a beat of ticks is enough for a first tempo; it settles
    // as a whole beat of them comes in.
    if (fTickCount <= kClockTicksPerBeat / 4)
        return;
    const double perTick
        = static_cast<double>(fTicks[fTickCount - 1] - fTicks[0]) / (fTickCount - 1);
    if (perTick > 0)
        _SendStepLength(std::clamp(perTick * kClockTicksPerBeat / fStepsPerBeat, fShortestStep,
            fLongestStep));
}

void KeyboardSource::_Handle(const LiveMidiMessage& message, int64 frame)
{
    const uint8 status = message.bytes[0];
    if (status == 0xF8) {
        _Clock(frame);
        return;
    }
    if (status == 0xFC) { // the sequencer stopped
        fTrack->Message(SM_NOTES_OFF, 0);
        fSounding = -1;
        return;
    }
    if (status < 0x80 || status >= 0xF0)
        return;
    const uint8 type = status & 0xF0;
    // Program changes and channel pressure have one data byte, the others two.
    const int32 size = type == 0xC0 || type == 0xD0 ? 2 : 3;
    if (message.size < size)
        return;
    const uint8 data1 = message.bytes[1] & 0x7F;
    const uint8 data2 = size == 3 ? message.bytes[2] & 0x7F : 0;
    if (type == 0x90 && data2 > 0) {
        Note& note = fNotes[fNextNote];
        fNextNote ^= 1;
        note = Note(data1, data2 / 127.0f, Note::kHeld);
        fTrack->newVoice(&note, 0);
        fSounding = data1;
    } else if (type == 0x80 || type == 0x90) {
        if (data1 == fSounding) {
            fTrack->stopVoice(data1);
            fSounding = -1;
        }
    } else if (type == 0xB0) {
        // All sound off, all notes off.
        if (data1 == 120 || data1 == 123) {
            fTrack->Message(SM_NOTES_OFF, 0);
            fSounding = -1;
        } else if (fPassMidi)
            _Pass(type, data1, data2);
        else if (fControls != nullptr && !fControls->Push({data1, data2}))
            fDropped++;
    } else if (fPassMidi)
        _Pass(type, data1, data2);
}

void KeyboardSource::_Pass(uint8 type, uint8 data1, uint8 data2)
{
    if (type == 0xB0 && fKnobs[data1].knob >= 0) {
        const ControllerKnob& target = fKnobs[data1];
        fTrack->Message(synth_knob_message(target.knob),
            knob_controller_value(data2, target.minimum, target.maximum));
        return;
    }
    // The keyboard's channel is not the track's: its notes play on the
    // first, and so do the messages that shape them.
    fTrack->Message(SM_MIDI_EVENT, synth_midi_value(type, data1, data2));
}

void KeyboardSource::PassMidi(const std::vector<ControllerKnob>& knobs)
{
    fPassMidi = true;
    for (int32 i = 0; i < kMidiControllers; i++)
        fKnobs[i] = i < static_cast<int32>(knobs.size()) ? knobs[i] : ControllerKnob();
}

void KeyboardSource::Render(float* left, float* right, int32 frames, int64 position,
    const LiveMidiMessage* midi, int32 midiCount)
{
    if (!fStepLengthSent)
        _SendStepLength(fStepLength);
    for (int32 i = 0; i < fPendingCount; i++)
        _Handle(fPending[i], position);
    fPendingCount = 0;

    float* buffers[2] = {left, right};
    int32 done = 0;
    for (int32 i = 0; i < midiCount; i++) {
        // Each message starts a block of its own, on its frame.
        const int32 at = std::clamp(midi[i].frame, done, frames);
        if (at > done) {
            fTrack->Process(buffers, at - done, done);
            done = at;
        }
        _Handle(midi[i], position + at);
    }
    if (done < frames)
        fTrack->Process(buffers, frames - done, done);
}

void KeyboardSource::Skip(const LiveMidiMessage* midi, int32 midiCount)
{
    for (int32 i = 0; i < midiCount; i++) {
        if (fPendingCount == kMaxPending) {
            fDropped++;
            continue;
        }
        fPending[fPendingCount] = midi[i];
        fPending[fPendingCount++].frame = 0;
    }
}

void KeyboardSource::Stop()
{
    fTrack->Message(SM_NOTES_OFF, 0);
    fSounding = -1;
}
