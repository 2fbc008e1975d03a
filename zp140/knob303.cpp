// The knob view: building the knobs, applying their messages and showing a
// track's values.
#include "knob303.h"

#include "SpecialTrack.h"

#include <BPot.h>
#include <HostImages.h>
#include <Message.h>
#include <Window.h>

const rgb_color yellow = {247, 255, 146, 181};

namespace {

// Behind the knobs where no skin covers, and the view's high colour.
const rgb_color kKnobViewColor = {0, 0, 156, 255};
const rgb_color kKnobViewHighColor = {255, 255, 255, 255};

// A knob follows its parent's left and right edges and its top.
const uint32 kKnobResizingMode = B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP;
const uint32 kKnobFlags = B_WILL_DRAW | B_NAVIGABLE_JUMP | B_FRAME_EVENTS;
const uint32 kViewFlags = B_WILL_DRAW | B_FRAME_EVENTS;
static_assert(kKnobResizingMode == 0x1214);
static_assert(kKnobFlags == 0x2C000000);
static_assert(kViewFlags == 0x24000000);

// A knob's parameter, value / 128, worked out in double precision and
// rounded to a float.
float knob_parameter(int32 value)
{
    return float(double(value) * TB303Knobs::kParameterStep);
}

// A control's value in knob steps, truncated toward zero. The values come
// from the track, which settings may have filled with anything, so the
// conversion stays defined for every float; the knob then keeps the result
// in its range.
int32 knob_steps(double value)
{
    return trunc_to_int32(value / TB303Knobs::kParameterStep);
}

} // namespace

TB303Knobs::TB303Knobs(BRect frame)
    : BView(frame, "ZP140", B_FOLLOW_NONE, kViewFlags),
      fTune(NULL),
      fCutoff(NULL),
      fReso(NULL),
      fEnvMod(NULL),
      fDecay(NULL),
      fDelay(NULL),
      fFeedback(NULL),
      fDist(NULL),
      fTrack(NULL),
      fFilter(NULL),
      fDelayElement(NULL)
{
    fTune = MakeController(BRect(20, 30, 44, 54), "tune", "tune", -12, 12, -12, yellow,
        kTuneCode);
    fCutoff = MakeController(BRect(100, 80, 124, 104), "cutoff", "cutoff", 0, 128, 0, yellow,
        kCutoffCode);
    fReso = MakeController(BRect(140, 80, 164, 104), "reso", "reso", 0, 128, 0, yellow,
        kResoCode);
    fEnvMod = MakeController(BRect(20, 80, 44, 104), "EnvMod", "EnvMod", 0, 128, 0, yellow,
        kEnvModCode);
    fDecay = MakeController(BRect(60, 80, 84, 104), "decay", "Decay", 0, 128, 0, yellow,
        kDecayCode);
    fDelay = MakeController(BRect(20, 130, 44, 154), "delay", "delay", 0, 128, 0, yellow,
        kDelayCode);
    fFeedback = MakeController(BRect(60, 130, 84, 154), "feedback", "feedback", 0, 128, 0,
        yellow, kFeedbackCode);
    fDist = MakeController(BRect(140, 130, 164, 154), "dist", "dist", 0, 128, 0, yellow,
        kDistCode);

    // The tune knob is made at its minimum and then centred, so a fresh
    // panel shows no transposition.
    fTune->SetValue(0);

    SetViewColor(kKnobViewColor);
    SetLowColor(kKnobViewColor);
    SetHighColor(kKnobViewHighColor);
}

TB303Knobs::~TB303Knobs()
{
    // The knobs are children and go with the view.
}

BPot*
TB303Knobs::MakeController(BRect frame, const char* /*name*/, const char* /*label*/, int min,
    int max, int value, rgb_color color, long code)
{
    BMessage* message = new BMessage(static_cast<uint32>(code));
    BRect knobFrame(frame.left, frame.top, frame.left + kKnobSize, frame.top + kKnobSize);
    BPot* knob = new BPot(knobFrame, "", "", message, NULL, min, max, MakeBitmapSkin("zppot"),
        NULL, kKnobResizingMode, kKnobFlags);
    // The view is in no looper yet, so this leaves the knob without a
    // valid target; AttachedToWindow sets it again once it can take.
    knob->SetTarget(this);
    knob->SetHighColor(color);
    knob->SetValue(value);
    knob->SetFontSize(kKnobFontSize);
    AddChild(knob);
    return knob;
}

void
TB303Knobs::AttachedToWindow()
{
    BView::AttachedToWindow();
    // Parents are attached before their children, so each knob sees a
    // valid target when its own AttachedToWindow runs and keeps it.
    BPot* knobs[] = {fTune, fCutoff, fReso, fEnvMod, fDecay, fDelay, fFeedback, fDist};
    for (BPot* knob : knobs)
        knob->SetTarget(this);
}

BPot*
TB303Knobs::KnobFor(uint32 code) const
{
    switch (code) {
        case kTuneCode:
            return fTune;
        case kCutoffCode:
            return fCutoff;
        case kResoCode:
            return fReso;
        case kEnvModCode:
            return fEnvMod;
        case kDecayCode:
            return fDecay;
        case kDelayCode:
            return fDelay;
        case kFeedbackCode:
            return fFeedback;
        case kDistCode:
            return fDist;
        default:
            return NULL;
    }
}

void
TB303Knobs::MessageReceived(BMessage* message)
{
    // Until a track is bound every message is dropped, knob or not.
    if (fTrack == NULL)
        return;

    switch (message->what) {
        case kTuneCode:
            // The tune knob is in semitones already.
            do_tune(float(fTune->Value()));
            break;
        case kCutoffCode:
            do_cutoff(knob_parameter(fCutoff->Value()));
            break;
        case kResoCode:
            do_reso(knob_parameter(fReso->Value()));
            break;
        case kEnvModCode:
            do_envmod(knob_parameter(fEnvMod->Value()));
            break;
        case kDecayCode:
            do_decay(knob_parameter(fDecay->Value()));
            break;
        case kUnusedCode:
            break;
        case kDelayCode:
            do_delay(knob_parameter(fDelay->Value()));
            break;
        case kFeedbackCode:
            do_feedbk(knob_parameter(fFeedback->Value()));
            break;
        case kDistCode:
            do_dist(knob_parameter(fDist->Value()));
            break;
        default:
            BView::MessageReceived(message);
            break;
    }
}

void
TB303Knobs::Reset(SpecialTrack* track)
{
    // A view in a window records the track under the window's lock, so the
    // window's thread never sees the binding half made while it applies a
    // knob. A view in no window has no thread to race with.
    const bool locked = LockLooper();
    fTrack = track;
    fFilter = track != NULL ? &track->vcf : NULL;
    fDelayElement = track != NULL ? &track->deverb : NULL;
    if (!locked)
        return;

    // Moving a knob sends nothing, so nothing is written into the synth.
    if (track != NULL) {
        fCutoff->SetValue(knob_steps(float(fFilter->cutoff)));
        fReso->SetValue(knob_steps(float(fFilter->resonance)));
        fEnvMod->SetValue(knob_steps(float(fFilter->envmod)));
        fDecay->SetValue(knob_steps(fFilter->getDecay()));
        fDelay->SetValue(knob_steps(float(fDelayElement->delaySend)));
        // The inverse of the knob's own conversion: depth / 3 / 16384 x 128.
        fDist->SetValue(trunc_to_int32(double(float(fDelayElement->distDepth)) / kDepthPerStep));
        fFeedback->SetValue(knob_steps(float(fDelayElement->feedback)));
        fTune->SetValue(int32(track->tune));
    }
    UnlockLooper();
}

void
TB303Knobs::do_tune(float value)
{
    if (fTrack != NULL)
        fTrack->tune = trunc_to_int32(value);
}

void
TB303Knobs::do_cutoff(float value)
{
    if (fFilter != NULL)
        fFilter->Cutoff(value);
}

void
TB303Knobs::do_reso(float value)
{
    if (fFilter != NULL)
        fFilter->Resonance(value);
}

void
TB303Knobs::do_envmod(float value)
{
    if (fFilter != NULL)
        fFilter->Envmod(value);
}

void
TB303Knobs::do_decay(float value)
{
    if (fFilter != NULL)
        fFilter->Decay(value);
}

void
TB303Knobs::do_delay(float value)
{
    if (fDelayElement != NULL)
        fDelayElement->delaySend = value;
}

void
TB303Knobs::do_feedbk(float value)
{
    if (fDelayElement != NULL)
        fDelayElement->feedback = value;
}

void
TB303Knobs::do_dist(float value)
{
    if (fDelayElement != NULL)
        fDelayElement->Distort(trunc_to_int32(double(value) * kDistortScale));
}
