// The synth's factory and its stored settings.
#include "ZPTrackBoost.h"

#include "SpecialTrack.h"
#include "TBWndow.h"
#include "ZPKnobs.h"

#include <DataIO.h>
#include <File.h>
#include <Message.h>
#include <TrackKnob.h>
#include <TrelkHost.h>

#include <cstring>
#include <new>

namespace {

const char* const kKindName = "Zp140";
const char* const kNameValue = "ZP140";

const char* const kNameKey = "ZP_name";
const char* const kCutoffKey = kZPKnobs[kKnobCutoff].settingsKey;
const char* const kResonanceKey = kZPKnobs[kKnobReso].settingsKey;
const char* const kEnvmodKey = kZPKnobs[kKnobEnvMod].settingsKey;
const char* const kDecayKey = kZPKnobs[kKnobDecay].settingsKey;
const char* const kDelayKey = kZPKnobs[kKnobDelay].settingsKey;
const char* const kFeedbackKey = kZPKnobs[kKnobFeedback].settingsKey;
const char* const kDistortionKey = kZPKnobs[kKnobDist].settingsKey;
const char* const kTuneKey = kZPKnobs[kKnobTune].settingsKey;

// The knobs every synth track publishes: the table's names and stored
// ranges, which are the values Message(synth_knob_message(i)) takes.
constexpr TrackKnob
published_knob(int32 knob)
{
    return {kZPKnobs[knob].name, kZPKnobs[knob].minimum, kZPKnobs[knob].maximum};
}

constexpr TrackKnob kPublishedKnobs[kKnobCount] = {
    published_knob(kKnobTune),
    published_knob(kKnobCutoff),
    published_knob(kKnobReso),
    published_knob(kKnobEnvMod),
    published_knob(kKnobDecay),
    published_knob(kKnobDelay),
    published_knob(kKnobFeedback),
    published_knob(kKnobDist),
};

// The first item of a float field, or 0 when there is none.
float find_float(const BMessage* settings, const char* key)
{
    float value = 0.0f;
    settings->FindFloat(key, &value);
    return value;
}

} // namespace

ZPTrackBoost::ZPTrackBoost() : TrackBoost(), panel(NULL)
{
    strncpy(name, kKindName, sizeof(name) - 1);
    name[sizeof(name) - 1] = '\0';
    model = SpecialTrack::kModel;
    panel = new (std::nothrow) TBWindow();
}

ZPTrackBoost::~ZPTrackBoost()
{
}

Track*
ZPTrackBoost::getTrack()
{
    // The host sets its rate and its longest step before it makes the
    // tracks of a song or a live run, so the echo memory is ready before
    // audio runs.
    TrelkHost* host = TrelkHost::Get();
    SpecialTrack* track
        = new (std::nothrow) SpecialTrack(host->SampleRate(), host->LongestStepLength());
    if (track != NULL)
        host->PublishKnobs(track, kPublishedKnobs, kKnobCount);
    return track;
}

PlugPanel*
ZPTrackBoost::getPanel()
{
    return panel;
}

bool
ZPTrackBoost::Load(Track* track, int, BFile* file, long, long code)
{
    if (code != kLegacySettingsCode)
        return false;
    // Without a file there is no block to consume.
    if (file == NULL)
        return false;

    // Unflatten reads within what the stream holds and leaves the message
    // empty when the bytes are not a valid message; the empty message then
    // gives every control 0, as a block without settings should.
    BMessage settings;
    settings.Unflatten(static_cast<BDataIO*>(file));
    LoadTrackSettings(track, &settings);
    return true;
}

void
ZPTrackBoost::SaveTrackSettings(Track* track, BMessage* settings)
{
    if (track == NULL || settings == NULL)
        return;
    SpecialTrack* synth = static_cast<SpecialTrack*>(track);
    settings->AddString(kNameKey, kNameValue);
    settings->AddFloat(kCutoffKey, synth->vcf.cutoff);
    settings->AddFloat(kResonanceKey, synth->vcf.resonance);
    settings->AddFloat(kEnvmodKey, synth->vcf.envmod);
    settings->AddFloat(kDecayKey, synth->vcf.getDecay());
    settings->AddFloat(kDelayKey, synth->deverb.delaySend);
    settings->AddFloat(kFeedbackKey, synth->deverb.feedback);
    settings->AddFloat(kDistortionKey, synth->deverb.distDepth);
    // The key holds 16 bits; a transposition beyond them keeps its low 16
    // bits, as the stored format always has.
    settings->AddInt16(kTuneKey, static_cast<int16>(int32(synth->tune)));
}

void
ZPTrackBoost::LoadTrackSettings(Track* track, BMessage* settings)
{
    if (track == NULL || settings == NULL)
        return;
    int16 tune = 0;
    settings->FindInt16(kTuneKey, &tune);
    // The distortion key holds the depth itself, not Distort's argument.
    static_cast<SpecialTrack*>(track)->ApplyStoredSound(find_float(settings, kCutoffKey),
        find_float(settings, kResonanceKey), find_float(settings, kEnvmodKey),
        find_float(settings, kDecayKey), find_float(settings, kDelayKey),
        find_float(settings, kDistortionKey), find_float(settings, kFeedbackKey), tune);
}
