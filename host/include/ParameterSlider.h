// The host's slider over one parameter of a VST 2 plug-in. The slider's
// value runs from 0 to kSteps and stands for the parameter's 0.0 to 1.0.
//
// - LoadParameter() reads the parameter with the plug-in's getParameter and
//   shows it (rounded to the nearest step, kept within the range; a value
//   that is not a number shows as 0). The constructor does so once.
// - Setting the value only moves the slider. Turning it (Invoke, which the
//   user's drag ends in) writes the value with the plug-in's setParameter,
//   then sends the slider's message if it has one.
// - A slider made with no effect, an effect without getParameter or
//   setParameter, or an index outside 0 to numParams - 1 never calls the
//   plug-in.
// - The slider's name and label are the plug-in's own name for the
//   parameter (effGetParamName, asked once, when the slider is made), with
//   control bytes shown as blanks and blanks trimmed; "Parameter" and its
//   number counted from 1 where the plug-in gives no name.
#ifndef TRELK_PARAMETER_SLIDER_H
#define TRELK_PARAMETER_SLIDER_H

#include <AEffect.h>
#include <Slider.h>

class ParameterSlider : public BSlider {
public:
    static const int32 kSteps = 1000;

    // The effect is not owned.
    ParameterSlider(BRect frame, AEffect* effect, int index);
    virtual ~ParameterSlider();

    void LoadParameter();
    virtual status_t Invoke(BMessage* message = NULL);

    AEffect* Effect() const { return fEffect; }
    int Index() const { return fIndex; }

private:
    ParameterSlider(BRect frame, AEffect* effect, int index, const char* label);

    bool _CanRead() const;
    bool _CanWrite() const;

    AEffect* fEffect;
    int fIndex;
};

#endif // TRELK_PARAMETER_SLIDER_H
