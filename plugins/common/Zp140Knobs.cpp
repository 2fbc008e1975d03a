// The knob table and the conversions between knob values, the synth's
// controls and the song's settings keys.
#include "Zp140Knobs.h"

#include <Message.h>
#include <SpecialTrack.h>

#include <cmath>

namespace {

// The panel's conversions: p = value / 128, and the distortion knob sets
// Distort(p x 16384), a depth of 3 x 16384 x p.
const double kKnobStep = 0.0078125;
const double kDistortScale = 16384.0;
const double kDepthPerAmount = 3.0;
const double kDepthPerStep = 384.0;

const char* const kNameKey = "ZP_name";
const char* const kNameValue = "ZP140";

float knob_parameter(float value)
{
    return float(double(value) * kKnobStep);
}

float find_float(const BMessage& settings, const char* key)
{
    float value = 0.0f;
    settings.FindFloat(key, &value);
    return value;
}

} // namespace

namespace {

// A row of the table: the name, the range in the panel's unit and the key
// from the synth's row, the rest as other hosts show the knob.
constexpr Zp140KnobInfo
plugin_knob(Zp140Knob knob, const char* label, bool integer, const char* unit,
    const char* shortUnit)
{
    const ZPKnobInfo& synth = kZPKnobs[knob];
    return {synth.name, label, synth.minimum / synth.storedPerPanelUnit,
        synth.maximum / synth.storedPerPanelUnit, 0.0f, integer, unit, shortUnit,
        synth.settingsKey};
}

} // namespace

const Zp140KnobInfo kZp140Knobs[kKnobCount] = {
    plugin_knob(kKnobTune, "tune", true, "semitones", "semi"),
    plugin_knob(kKnobCutoff, "cutoff", false, "", ""),
    plugin_knob(kKnobReso, "reso", false, "", ""),
    plugin_knob(kKnobEnvMod, "EnvMod", false, "", ""),
    plugin_knob(kKnobDecay, "Decay", false, "", ""),
    plugin_knob(kKnobDelay, "delay", false, "", ""),
    plugin_knob(kKnobFeedback, "feedback", false, "", ""),
    plugin_knob(kKnobDist, "dist", false, "", ""),
};

void
zp140_set_knob(SpecialTrack& track, int32 knob, float value)
{
    if (knob < 0 || knob >= kKnobCount || std::isnan(value))
        return;
    const Zp140KnobInfo& info = kZp140Knobs[knob];
    if (value < info.minimum)
        value = info.minimum;
    if (value > info.maximum)
        value = info.maximum;
    const float p = knob_parameter(value);
    switch (knob) {
        case kKnobTune:
            track.tune = int32(std::lround(value));
            break;
        case kKnobCutoff:
            track.vcf.Cutoff(p);
            break;
        case kKnobReso:
            track.vcf.Resonance(p);
            break;
        case kKnobEnvMod:
            track.vcf.Envmod(p);
            break;
        case kKnobDecay:
            track.vcf.Decay(p);
            break;
        case kKnobDelay:
            track.deverb.delaySend = p;
            break;
        case kKnobFeedback:
            track.deverb.feedback = p;
            break;
        case kKnobDist:
            // The depth Distort gives, without its truncation of the amount
            // to a whole number: at a whole step the amount is whole and
            // the depth is the panel's, and between steps the depth moves
            // smoothly, so that every depth a song or a program holds
            // (2500 in the acid line) has a knob value that gives it.
            track.deverb.distDepth = float(kDepthPerAmount * double(p) * kDistortScale);
            break;
    }
}

float
zp140_knob_value(SpecialTrack& track, int32 knob)
{
    const double steps = 1.0 / kKnobStep;
    switch (knob) {
        case kKnobTune:
            return float(int32(track.tune));
        case kKnobCutoff:
            return float(double(float(track.vcf.cutoff)) * steps);
        case kKnobReso:
            return float(double(float(track.vcf.resonance)) * steps);
        case kKnobEnvMod:
            return float(double(float(track.vcf.envmod)) * steps);
        case kKnobDecay:
            return float(double(track.vcf.getDecay()) * steps);
        case kKnobDelay:
            return float(double(float(track.deverb.delaySend)) * steps);
        case kKnobFeedback:
            return float(double(float(track.deverb.feedback)) * steps);
        case kKnobDist:
            return float(double(float(track.deverb.distDepth)) / kDepthPerStep);
        default:
            return 0.0f;
    }
}

void
zp140_save_settings(SpecialTrack& track, BMessage* settings)
{
    settings->AddString(kNameKey, kNameValue);
    settings->AddFloat(kZp140Knobs[kKnobCutoff].settingsKey, track.vcf.cutoff);
    settings->AddFloat(kZp140Knobs[kKnobReso].settingsKey, track.vcf.resonance);
    settings->AddFloat(kZp140Knobs[kKnobEnvMod].settingsKey, track.vcf.envmod);
    settings->AddFloat(kZp140Knobs[kKnobDecay].settingsKey, track.vcf.getDecay());
    settings->AddFloat(kZp140Knobs[kKnobDelay].settingsKey, track.deverb.delaySend);
    settings->AddFloat(kZp140Knobs[kKnobFeedback].settingsKey, track.deverb.feedback);
    settings->AddFloat(kZp140Knobs[kKnobDist].settingsKey, track.deverb.distDepth);
    settings->AddInt16(kZp140Knobs[kKnobTune].settingsKey, int16(int32(track.tune)));
}

void
zp140_apply_sound(SpecialTrack& track, const Zp140Sound& sound)
{
    track.ApplyStoredSound(sound.cutoff, sound.resonance, sound.envmod, sound.decay,
        sound.delaySend, sound.distDepth, sound.feedback, sound.tune);
}

void
zp140_load_settings(SpecialTrack& track, const BMessage& settings)
{
    auto value = [&](int32 knob) { return find_float(settings, kZp140Knobs[knob].settingsKey); };
    int16 tune = 0;
    settings.FindInt16(kZp140Knobs[kKnobTune].settingsKey, &tune);
    const Zp140Sound sound = {"", value(kKnobCutoff), value(kKnobReso), value(kKnobEnvMod),
        value(kKnobDecay), value(kKnobDelay), value(kKnobFeedback), value(kKnobDist), tune};
    zp140_apply_sound(track, sound);
}
