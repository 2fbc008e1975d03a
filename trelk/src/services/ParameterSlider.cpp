// The host's parameter slider; see ParameterSlider.h.
#include <ParameterSlider.h>

#include <cmath>
#include <cstdio>

namespace {

// The slider's name and label: "Parameter" and the number counted from 1.
struct ParameterLabel {
    explicit ParameterLabel(int index) { std::snprintf(text, sizeof(text), "Parameter %d", index + 1); }
    char text[32];
};

} // namespace

ParameterSlider::ParameterSlider(BRect frame, AEffect* effect, int index)
    : BSlider(frame, ParameterLabel(index).text, ParameterLabel(index).text, NULL, 0, kSteps),
      fEffect(effect),
      fIndex(index)
{
    LoadParameter();
}

ParameterSlider::~ParameterSlider()
{
}

bool ParameterSlider::_CanRead() const
{
    return fEffect != NULL && fEffect->getParameter != NULL && fIndex >= 0
        && fIndex < fEffect->numParams;
}

bool ParameterSlider::_CanWrite() const
{
    return fEffect != NULL && fEffect->setParameter != NULL && fIndex >= 0
        && fIndex < fEffect->numParams;
}

void ParameterSlider::LoadParameter()
{
    if (!_CanRead())
        return;
    float parameter = fEffect->getParameter(fEffect, fIndex);
    if (std::isnan(parameter))
        parameter = 0.0f;
    // Clamped before the conversion so that no value (infinity included)
    // can overflow the integer.
    if (parameter < 0.0f)
        parameter = 0.0f;
    if (parameter > 1.0f)
        parameter = 1.0f;
    SetValue(static_cast<int32>(std::lround(parameter * kSteps)));
}

status_t ParameterSlider::Invoke(BMessage* message)
{
    if (_CanWrite())
        fEffect->setParameter(fEffect, fIndex, static_cast<float>(Value()) / kSteps);
    if (message == NULL && Message() == NULL)
        return B_OK;
    return BSlider::Invoke(message);
}
