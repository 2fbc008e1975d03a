// The synth driven from MIDI; see Zp140Voice.h for the rule of the notes.
#include "Zp140Voice.h"

#include <cmath>
#include <cstring>

namespace {

const uint8 kNoteOff = 0x80;
const uint8 kNoteOn = 0x90;
const uint8 kController = 0xB0;
const uint8 kAllSoundOff = 120;
const uint8 kAllNotesOff = 123;
const double kMaxVelocity = 127.0;

} // namespace

Zp140Voice::Zp140Voice(double sampleRate)
    : fSampleRate(IsSupportedRate(sampleRate) ? sampleRate : kDefaultSampleRate),
      fTrack(fSampleRate, _SlowestStep(fSampleRate)), fKey(-1), fKeyDown(false),
      fTempo(kDefaultTempo), fStepsPerBeat(kDefaultStepsPerBeat), fStepLength(0.0f),
      fOutputs{nullptr, nullptr}, fFrames(0), fDone(0)
{
    // The track was made with room in its echo memory for the slowest
    // step, so that no tempo a host gives allocates on its audio thread.
    _SendStepLength();
    // One silent piece through the chain makes every block buffer as long
    // as the track's longest piece. The amplifier is closed first, or its
    // attack would run on and the first note would start from its level
    // instead of from 0; closed, it passes zeros and keeps a gain of 0,
    // which the first note start attacks from as in a new track. Before
    // that note the track renders nothing, so none of this can be heard.
    fTrack.stopVoice(-1);
    fTrack.source->Process(nullptr, SpecialTrack::kMaxPiece, 1);
    fTrack.mixer.CycleInput();
}

double
Zp140Voice::StepLength(double sampleRate, double tempo, int32 stepsPerBeat)
{
    return sampleRate * 60.0 / (tempo * stepsPerBeat);
}

double
Zp140Voice::_SlowestStep(double sampleRate)
{
    return StepLength(sampleRate, kMinTempo, kMinStepsPerBeat);
}

bool
Zp140Voice::SetSampleRate(double rate)
{
    if (!IsSupportedRate(rate))
        return false;
    if (rate == fSampleRate)
        return true;
    fSampleRate = rate;
    fTrack.SetSampleRate(rate);
    fTrack.ReserveStepLength(_SlowestStep(rate));
    // The step length is in samples: the same tempo makes another length.
    _SendStepLength();
    return true;
}

void
Zp140Voice::SetTempo(double beatsPerMinute)
{
    if (!(beatsPerMinute > 0.0))
        return;
    fTempo = std::fmin(std::fmax(beatsPerMinute, kMinTempo), kMaxTempo);
    _SendStepLength();
}

void
Zp140Voice::SetStepsPerBeat(double steps)
{
    if (std::isnan(steps))
        return;
    const double clamped
        = std::fmin(std::fmax(steps, double(kMinStepsPerBeat)), double(kMaxStepsPerBeat));
    fStepsPerBeat = int32(std::lround(clamped));
    _SendStepLength();
}

void
Zp140Voice::_SendStepLength()
{
    // The host rounds the step length to a float for its message; so do we,
    // and only a new length is sent.
    const float length = float(StepLength(fSampleRate, fTempo, fStepsPerBeat));
    if (length == fStepLength)
        return;
    fStepLength = length;
    fTrack.Message(SM_STEP_LENGTH, length);
}

void
Zp140Voice::Midi(const uint8* bytes, int32 size)
{
    if (bytes == nullptr || size < 3 || (bytes[1] & 0x80) != 0 || (bytes[2] & 0x80) != 0)
        return;
    const uint8 kind = bytes[0] & 0xF0;
    if (kind == kNoteOn && bytes[2] > 0)
        _NoteOn(bytes[1], bytes[2]);
    else if (kind == kNoteOn || kind == kNoteOff)
        _NoteOff(bytes[1]);
    else if (kind == kController && (bytes[1] == kAllNotesOff || bytes[1] == kAllSoundOff)) {
        fKeyDown = false;
        fTrack.Message(SM_NOTES_OFF, 0.0f);
        if (bytes[1] == kAllSoundOff)
            fTrack.Message(SM_RESET, 0.0f);
    }
}

void
Zp140Voice::_NoteOn(int32 key, int32 velocity)
{
    fNote.noteNumber = key;
    fNote.volume = float(double(velocity) / kMaxVelocity);
    // Held: the track's own gate, an eighth of a step, is for the notes of
    // a pattern; a key's note ends at its note off.
    fNote.octFlags = Note::kHeld;
    fKey = key;
    fKeyDown = true;
    fTrack.newVoice(&fNote, 0);
}

void
Zp140Voice::_NoteOff(int32 key)
{
    if (!fKeyDown || key != fKey)
        return;
    fKeyDown = false;
    fTrack.stopVoice(key);
}

void
Zp140Voice::BeginBlock(float* left, float* right, int32 frames, bool replace)
{
    fOutputs[0] = left;
    fOutputs[1] = right;
    fFrames = frames > 0 && left != nullptr && right != nullptr ? frames : 0;
    fDone = 0;
    if (replace && fFrames > 0) {
        memset(left, 0, sizeof(float) * fFrames);
        if (right != left)
            memset(right, 0, sizeof(float) * fFrames);
    }
}

void
Zp140Voice::RenderTo(int64 frame)
{
    if (frame > fFrames)
        frame = fFrames;
    if (frame <= fDone)
        return;
    fTrack.Process(fOutputs, long(frame - fDone), int(fDone));
    fDone = int32(frame);
}
