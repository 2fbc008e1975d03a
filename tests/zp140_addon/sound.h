// The eight sound values of a synth track, compared bit for bit: the panel
// and the stored settings must carry each value exactly, not nearly.
#ifndef ZP140_ADDON_TEST_SOUND_H
#define ZP140_ADDON_TEST_SOUND_H

#include <Message.h>
#include <SupportDefs.h>

#include <bit>
#include <cstdint>
#include <ostream>

struct Sound {
    float cutoff = 0.0f;
    float resonance = 0.0f;
    float envmod = 0.0f;
    float decay = 0.0f;
    float delaySend = 0.0f;
    float feedback = 0.0f;
    float distDepth = 0.0f;
    int32 tune = 0;

    bool operator==(const Sound& other) const
    {
        auto same = [](float a, float b) {
            return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
        };
        return same(cutoff, other.cutoff) && same(resonance, other.resonance)
            && same(envmod, other.envmod) && same(decay, other.decay)
            && same(delaySend, other.delaySend) && same(feedback, other.feedback)
            && same(distDepth, other.distDepth) && tune == other.tune;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Sound& s)
{
    return out << "{cutoff " << s.cutoff << ", resonance " << s.resonance << ", envmod "
               << s.envmod << ", decay " << s.decay << ", delay " << s.delaySend
               << ", feedback " << s.feedback << ", dist " << s.distDepth << ", tune " << s.tune
               << "}";
}

// The values as a host sees them: through the settings the add-on saves.
inline Sound SoundFromSettings(const BMessage& settings)
{
    Sound s;
    settings.FindFloat("ZP_cutoff", &s.cutoff);
    settings.FindFloat("ZP_resonance", &s.resonance);
    settings.FindFloat("ZP_envmod", &s.envmod);
    settings.FindFloat("ZP_decay", &s.decay);
    settings.FindFloat("ZP_delay", &s.delaySend);
    settings.FindFloat("ZP_feedback", &s.feedback);
    settings.FindFloat("ZP_distortion", &s.distDepth);
    int16 tune = 0;
    settings.FindInt16("ZP_tune", &tune);
    s.tune = tune;
    return s;
}

#ifdef ZP140_SPECIAL_TRACK_H
// The values straight from the track's elements.
inline Sound SoundOf(SpecialTrack& track)
{
    Sound s;
    s.cutoff = track.vcf.cutoff;
    s.resonance = track.vcf.resonance;
    s.envmod = track.vcf.envmod;
    s.decay = track.vcf.getDecay();
    s.delaySend = track.deverb.delaySend;
    s.feedback = track.deverb.feedback;
    s.distDepth = track.deverb.distDepth;
    s.tune = track.tune;
    return s;
}

// Gives the track a sound through the engine's own controls, as the panel
// and the settings do.
inline void SetSound(SpecialTrack& track, const Sound& s)
{
    track.vcf.Cutoff(s.cutoff);
    track.vcf.Resonance(s.resonance);
    track.vcf.Envmod(s.envmod);
    track.vcf.Decay(s.decay);
    track.deverb.delaySend = s.delaySend;
    track.deverb.feedback = s.feedback;
    track.deverb.distDepth = s.distDepth;
    track.tune = s.tune;
}
#endif

#endif // ZP140_ADDON_TEST_SOUND_H
