// The knob view of the synth's panel: eight host knobs that set the sound
// of the bound track while it plays.
//
// Seven knobs run from 0 to 128 and stand for a parameter p = value / 128
// (0.0 to 1.0); the tune knob runs from -12 to 12 semitones. Each knob sends
// a message whose what-code names it; the view applies it to the bound
// track on the window's thread, writing the track's controls directly. Those
// controls are the engine's SharedValues and filter setters, which the
// rendering thread picks up at the start of its next block, so nothing here
// locks against rendering.
//
// The view stores nothing of the sound: binding it to a track moves the
// knobs to that track's values without writing anything back.
#ifndef ZP140_KNOB303_H
#define ZP140_KNOB303_H

#include <GraphicsDefs.h>
#include <View.h>

class BPot;
class Deverb;
class SpecialTrack;
class VCF303;

// High colour of every knob.
extern const rgb_color yellow;

class TB303Knobs : public BView {
public:
    // The what-codes of the knobs' messages. 1983 belongs to no knob; a
    // message carrying it is accepted and does nothing.
    enum {
        kTuneCode = 1978,
        kCutoffCode = 1979,
        kResoCode = 1980,
        kEnvModCode = 1981,
        kDecayCode = 1982,
        kUnusedCode = 1983,
        kDelayCode = 1984,
        kFeedbackCode = 1985,
        kDistCode = 1986
    };

    // The seven 0 to 128 knobs stand for value x kParameterStep.
    static constexpr double kParameterStep = 0.0078125;
    // The distortion knob's parameter times this is Deverb::Distort's
    // argument (0 to 16384); the depth is three times that, 384 per step.
    static constexpr double kDistortScale = 16384.0;
    static constexpr double kDepthPerStep = 384.0;
    static constexpr float kKnobSize = 24.0f;
    static constexpr float kKnobFontSize = 9.0f;

    TB303Knobs(BRect frame);
    virtual ~TB303Knobs();

    // Makes the view the target of every knob: they are built before the
    // view is in a looper, when no target can be set yet.
    virtual void AttachedToWindow();
    // Applies a knob's message to the bound track; drops every message
    // while no track is bound.
    virtual void MessageReceived(BMessage* message);

    // Makes one 24 by 24 knob at the frame's left-top corner, adds it to
    // the view and returns it. The name and label are not passed on: the
    // knobs carry neither.
    BPot* MakeController(BRect frame, const char* name, const char* label, int min, int max,
        int value, rgb_color color, long code);

    // Binds the view to track (NULL unbinds) and, when the view is in a
    // window, moves the knobs to the track's values under the window's
    // lock. A view in no window keeps its knobs where they are.
    void Reset(SpecialTrack* track);

    // Direct setters, in each knob's parameter unit, writing the bound
    // track at once; knob messages go through exactly these. Without a
    // bound track they do nothing.
    void do_tune(float value);
    void do_cutoff(float value);
    void do_reso(float value);
    void do_envmod(float value);
    void do_decay(float value);
    void do_delay(float value);
    void do_feedbk(float value);
    void do_dist(float value);

    // The knob whose messages carry code, or NULL.
    BPot* KnobFor(uint32 code) const;
    SpecialTrack* BoundTrack() const { return fTrack; }

private:
    BPot* fTune;
    BPot* fCutoff;
    BPot* fReso;
    BPot* fEnvMod;
    BPot* fDecay;
    BPot* fDelay;
    BPot* fFeedback;
    BPot* fDist;
    // Not owned. The filter and delay elements are those embedded in the
    // bound track.
    SpecialTrack* fTrack;
    VCF303* fFilter;
    Deverb* fDelayElement;
};

#endif // ZP140_KNOB303_H
