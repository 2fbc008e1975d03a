// BSlider: a control with a range; see Slider.h.
#include <Slider.h>

#include <Message.h>

#include <utility>

BSlider::BSlider(BRect frame, const char* name, const char* label, BMessage* message,
    int32 minValue, int32 maxValue, thumb_style thumbType, uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags),
      fMinValue(minValue),
      fMaxValue(maxValue),
      fModificationMessage(NULL),
      fOrientation(B_HORIZONTAL),
      fStyle(thumbType),
      fHashMarks(B_HASH_MARKS_NONE),
      fHashMarkCount(0)
{
    if (fMinValue > fMaxValue)
        std::swap(fMinValue, fMaxValue);
    BControl::SetValue(fMinValue);
}

BSlider::~BSlider()
{
    delete fModificationMessage;
}

void BSlider::SetValue(int32 value)
{
    if (value < fMinValue)
        value = fMinValue;
    if (value > fMaxValue)
        value = fMaxValue;
    BControl::SetValue(value);
}

void BSlider::GetLimits(int32* minimum, int32* maximum) const
{
    if (minimum != NULL)
        *minimum = fMinValue;
    if (maximum != NULL)
        *maximum = fMaxValue;
}

void BSlider::SetLimits(int32 minimum, int32 maximum)
{
    if (minimum > maximum)
        std::swap(minimum, maximum);
    fMinValue = minimum;
    fMaxValue = maximum;
    SetValue(Value());
}

void BSlider::SetModificationMessage(BMessage* message)
{
    if (message == fModificationMessage)
        return;
    delete fModificationMessage;
    fModificationMessage = message;
}
