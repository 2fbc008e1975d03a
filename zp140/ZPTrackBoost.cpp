// The synth's factory and its stored settings.
#include "ZPTrackBoost.h"

#include "SpecialTrack.h"
#include "TBWndow.h"

#include <DataIO.h>
#include <File.h>
#include <Message.h>
#include <TrelkHost.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

const char* const kKindName = "Zp140";
const char* const kNameValue = "ZP140";

const char* const kNameKey = "ZP_name";
const char* const kCutoffKey = "ZP_cutoff";
const char* const kResonanceKey = "ZP_resonance";
const char* const kEnvmodKey = "ZP_envmod";
const char* const kDecayKey = "ZP_decay";
const char* const kDelayKey = "ZP_delay";
const char* const kFeedbackKey = "ZP_feedback";
const char* const kDistortionKey = "ZP_distortion";
const char* const kTuneKey = "ZP_tune";

// The ranges of the stored values, in the synth's own units: the four
// filter controls, the delay send and the feedback run from 0 to 1, the
// distortion depth from 0 to 49152 (three times the panel's 16384), the
// transposition over an octave either way.
const float kUnitMinimum = 0.0f;
const float kUnitMaximum = 1.0f;
const float kDepthMaximum = 49152.0f;
const int32 kTuneRange = 12;

// The first item of a float field held to [low, high], or 0 when there is
// none. A value beyond the range (a hand-edited song, a damaged file)
// silences the track or fills it with values that are not numbers, so it
// is taken as the range's nearest end; a NaN reads as 0, as a missing key.
float find_float(const BMessage* settings, const char* key, float low, float high)
{
    float value = 0.0f;
    settings->FindFloat(key, &value);
    if (std::isnan(value))
        return 0.0f;
    return value < low ? low : value > high ? high : value;
}

float find_unit(const BMessage* settings, const char* key)
{
    return find_float(settings, key, kUnitMinimum, kUnitMaximum);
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
    const TrelkHost* host = TrelkHost::Get();
    return new (std::nothrow) SpecialTrack(host->SampleRate(), host->LongestStepLength());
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
    SpecialTrack* synth = static_cast<SpecialTrack*>(track);
    // The filter's setters recompute its derived values and mark its
    // tables for rebuilding at the next block.
    synth->vcf.Cutoff(find_unit(settings, kCutoffKey));
    synth->vcf.Resonance(find_unit(settings, kResonanceKey));
    synth->vcf.Envmod(find_unit(settings, kEnvmodKey));
    synth->vcf.Decay(find_unit(settings, kDecayKey));
    // The distortion key holds the depth itself, not Distort's argument.
    synth->deverb.delaySend = find_unit(settings, kDelayKey);
    synth->deverb.distDepth = find_float(settings, kDistortionKey, 0.0f, kDepthMaximum);
    synth->deverb.feedback = find_unit(settings, kFeedbackKey);
    int16 tune = 0;
    settings->FindInt16(kTuneKey, &tune);
    synth->tune = std::clamp(int32(tune), -kTuneRange, kTuneRange);
}
