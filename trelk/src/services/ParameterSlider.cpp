// The host's parameter slider; see ParameterSlider.h.
#include <ParameterSlider.h>

#include <cmath>
#include <cstdio>

namespace {

// effGetParamName, as the VST 2 interface numbers it.
const int32 kGetParamName = 8;
// Room for the name: far beyond the published eight characters, which
// plug-ins often pass.
const size_t kNameRoom = 256;
// The longest label shown, in bytes.
const size_t kLabelBytes = 63;

// The slider's name and label: the plug-in's own name for the parameter,
// its control bytes as blanks and its blanks trimmed, cut to a whole
// character within kLabelBytes; "Parameter" and the number counted from 1
// where it gives none.
struct ParameterLabel {
    ParameterLabel(AEffect* effect, int index)
    {
        char name[kNameRoom] = {};
        if (effect != NULL && effect->dispatcher != NULL && index >= 0
            && index < effect->numParams)
            effect->dispatcher(effect, kGetParamName, index, 0, name, 0.0f);
        name[kNameRoom - 1] = '\0';
        size_t length = 0;
        for (const char* c = name; *c != '\0'; c++) {
            const unsigned char byte = static_cast<unsigned char>(*c);
            const char shown = byte < 0x20 || byte == 0x7F ? ' ' : *c;
            if (length == 0 && shown == ' ')
                continue;
            if (length == kLabelBytes)
                break;
            text[length++] = shown;
        }
        // A character that the limit cuts in two goes whole.
        if (length == kLabelBytes) {
            size_t start = length;
            while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80)
                start--;
            if (start > 0) {
                const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
                const size_t bytes = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
                if (length - (start - 1) < bytes)
                    length = start - 1;
            }
        }
        while (length > 0 && text[length - 1] == ' ')
            length--;
        text[length] = '\0';
        if (length == 0)
            std::snprintf(text, sizeof(text), "Parameter %d", index + 1);
    }
    char text[kLabelBytes + 1];
};

} // namespace

ParameterSlider::ParameterSlider(BRect frame, AEffect* effect, int index)
    : ParameterSlider(frame, effect, index, ParameterLabel(effect, index).text)
{
}

ParameterSlider::ParameterSlider(BRect frame, AEffect* effect, int index, const char* label)
    : BSlider(frame, label, label, NULL, 0, kSteps),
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
