// The host's knob: a clamping BControl; see BPot.h.
#include <BPot.h>

#include <Message.h>

#include <algorithm>
#include <cstdint>
#include <utility>

BPot::BPot(BRect frame, const char* name, const char* label, BMessage* message,
    BMessage* modificationMessage, long min, long max, BBitmap* skin, BBitmap* pressedSkin,
    uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags),
      fMin(min),
      fMax(max),
      fSkin(skin),
      fPressedSkin(pressedSkin),
      fModificationMessage(modificationMessage)
{
    if (fMin > fMax)
        std::swap(fMin, fMax);
    // A value is an int32: a range wider than that is cut to it.
    fMin = std::max(fMin, static_cast<long>(INT32_MIN));
    fMax = std::min(fMax, static_cast<long>(INT32_MAX));
    SetValue(0);
}

BPot::~BPot()
{
    delete fModificationMessage;
}

void BPot::SetValue(int32 value)
{
    // The range is given as long; compare in long so that a range beyond
    // int32 cannot wrap.
    long clamped = value;
    if (clamped < fMin)
        clamped = fMin;
    if (clamped > fMax)
        clamped = fMax;
    BControl::SetValue(static_cast<int32>(clamped));
}
