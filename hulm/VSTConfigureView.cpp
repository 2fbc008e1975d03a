// VSTConfigureView, and the instrument's Configure() that makes it. See
// VSTConfigureView.h for the threads that meet here.

#include "VSTConfigureView.h"

#include "VSTInstrument.h"

#include <Display.h>
#include <Font.h>
#include <Menu.h>
#include <MenuItem.h>
#include <Message.h>
#include <MessageRunner.h>
#include <Messenger.h>
#include <ParameterSlider.h>
#include <Window.h>

#include <cstring>

namespace {

// The window flags the view adds when it comes into a window.
const uint32 kWindowFlags = B_NOT_RESIZABLE | B_WILL_ACCEPT_FIRST_CLICK | B_OUTLINE_RESIZE
    | B_AVOID_FOCUS | B_ASYNCHRONOUS_CONTROLS;

// The instrument whose fourth slider (parameter 3) shows 0 after every
// refresh, whatever the plug-in reports there.
const char* const kZeroedFourthName = "mdaJX10";
const int32 kZeroedParameter = 3;

} // namespace

VSTConfigureView*
VSTInstrumentPlugin::Configure()
{
    return new VSTConfigureView(this);
}

VSTConfigureView::VSTConfigureView(VSTInstrumentPlugin* instrument)
    : BView(BRect(0, 0, 10, 10), "", B_FOLLOW_NONE, B_WILL_DRAW),
      fInstrument(instrument),
      fIdleRunner(NULL),
      fEffect(instrument != NULL ? instrument->fEffect : NULL),
      fNative(false),
      fEditorIdleCalls(0)
{
    _Dispatch(effOpen);
    fNative = _OpenEditor();
    if (!fNative)
        _BuildSliders();
}

VSTConfigureView::~VSTConfigureView()
{
    delete fIdleRunner;
}

VstIntPtr
VSTConfigureView::_Dispatch(VstInt32 opcode, VstIntPtr value, void* ptr)
{
    if (fEffect == NULL)
        return 0;
    return fEffect->dispatcher(fEffect, opcode, 0, value, ptr, 0.0f);
}

// Opens the instrument's own editor in a child view, if it has one. The
// rectangle is asked only of a plug-in that says it has an editor and only
// when the kit has a native window to give: several plug-ins die when asked
// without a display.
bool
VSTConfigureView::_OpenEditor()
{
    if (fEffect == NULL || (fEffect->flags & effFlagsHasEditor) == 0
        || NativeWindow() == NULL)
        return false;

    int32 width, height;
    if (!_EditorSize(&width, &height))
        return false;

    BView* editor = new BView(BRect(0, 0, width - 1, height - 1), NULL, B_FOLLOW_NONE, 0);
    void* handle = editor->NativeWindow();
    if (handle == NULL) {
        delete editor;
        return false;
    }
    ResizeTo(width - 1, height - 1);
    AddChild(editor);
    _Dispatch(effEditOpen, 0, handle);
    return true;
}

bool
VSTConfigureView::_EditorSize(int32* width, int32* height)
{
    ERect* rect = NULL;
    if (_Dispatch(effEditGetRect, 0, &rect) == 0 || rect == NULL)
        return false;
    // Top and left are not used: the editor covers right by bottom pixels.
    // A rectangle with no area is no editor.
    if (rect->right <= rect->left || rect->bottom <= rect->top || rect->right < 1
        || rect->bottom < 1)
        return false;
    *width = rect->right;
    *height = rect->bottom;
    return true;
}

bool
VSTConfigureView::OpenEditorInPlace()
{
    if (fNative || fEffect == NULL || (fEffect->flags & effFlagsHasEditor) == 0
        || Window() == NULL)
        return false;
    // The rectangle is asked only where the window shows on a display, or
    // where the kit grants native windows without one (a stand-in that
    // tests install). The view's own NativeWindow() is asked only in the
    // second case: on a display it would make a native window for the view
    // that nothing draws into.
    if (be_native_window_id(Window()) == 0 && NativeWindow() == NULL)
        return false;
    int32 width, height;
    if (!_EditorSize(&width, &height))
        return false;

    BView* editor = new BView(BRect(0, 0, width - 1, height - 1), NULL, B_FOLLOW_NONE, 0);
    AddChild(editor, ChildAt(0));
    void* handle = editor->NativeWindow();
    if (handle == NULL) {
        RemoveChild(editor);
        delete editor;
        return false;
    }
    // The sliders give way to the editor.
    while (BView* child = editor->NextSibling()) {
        RemoveChild(child);
        delete child;
    }
    ResizeTo(width - 1, height - 1);
    fNative = true;
    _Dispatch(effEditOpen, 0, handle);
    // Some editors know their size only once they are open.
    int32 openWidth, openHeight;
    if (_EditorSize(&openWidth, &openHeight) && (openWidth != width || openHeight != height)) {
        ResizeTo(openWidth - 1, openHeight - 1);
        editor->ResizeTo(openWidth - 1, openHeight - 1);
    }
    return true;
}

// The sliders are made from the last parameter to the first, each put in
// front of the one made before it: appending would walk the whole child
// list for every slider, which for thousands of parameters takes seconds.
// They end in parameter order all the same.
void
VSTConfigureView::_BuildSliders()
{
    int32 count = fEffect != NULL ? fInstrument->CountParameters() : 0;
    ResizeTo(kSliderWidth, kSliderPitch * count + kSliderTop);
    BView* next = NULL;
    for (int32 i = count - 1; i >= 0; i--) {
        float top = kSliderTop + kSliderPitch * i;
        BView* slider = new ParameterSlider(BRect(0, top, kSliderWidth, top + kSliderPitch - 1),
            fEffect, i);
        AddChild(slider, next);
        next = slider;
    }
}

// #pragma mark - in the window

// The editor's opcodes (close, idle, top, sleep) go only to an editor that
// was opened: a plug-in without one may take them badly (amsynth tears
// down the editor it never made, with GLib and GDK assertions).

void
VSTConfigureView::AttachedToWindow()
{
    BView::AttachedToWindow();
    if (Window() != NULL)
        Window()->SetFlags(Window()->Flags() | kWindowFlags);

    delete fIdleRunner;
    fIdleRunner = NULL;
    // A window that has not been shown yet has no thread to take the
    // messages: its first Show() starts the runner instead.
    if (Window() != NULL && Window()->Thread() >= 0)
        StartIdling();

    if (Parent() != NULL)
        SetViewColor(Parent()->ViewColor());
}

void
VSTConfigureView::StartIdling()
{
    if (fIdleRunner != NULL || Window() == NULL)
        return;
    BMessage idle(kIdleMessage);
    fIdleRunner = new BMessageRunner(BMessenger(this), &idle, kIdleInterval);
}

void
VSTConfigureView::DetachedFromWindow()
{
    if (fNative)
        _Dispatch(effEditClose);
    delete fIdleRunner;
    fIdleRunner = NULL;
    BView::DetachedFromWindow();
}

void
VSTConfigureView::MessageReceived(BMessage* message)
{
    switch (message->what) {
        case kIdleMessage:
            if (fNative) {
                _Dispatch(effEditIdle);
                fEditorIdleCalls.fetch_add(1, std::memory_order_relaxed);
            }
            break;

        case kProgramMessage: {
            int32 index = 0;
            message->FindInt32("index", &index);
            // A choice outside the instrument's programs does nothing.
            if (fEffect == NULL || index < 0 || index >= fInstrument->CountPrograms())
                break;
            _Dispatch(effSetProgram, index);
            ResetUI();
            fInstrument->StopAll();
            break;
        }

        case kMidiMessage:
            break;

        default:
            BView::MessageReceived(message);
            break;
    }
}

void
VSTConfigureView::WindowActivated(bool active)
{
    if (fNative)
        _Dispatch(active ? effEditTop : effEditSleep);
}

// #pragma mark - programs and parameters

BMenu*
VSTConfigureView::GetMenu()
{
    BMenu* menu = new BMenu("Standard", B_ITEMS_IN_COLUMN);
    menu->SetFont(be_plain_font, B_FONT_ALL);
    if (fEffect == NULL)
        return menu;

    // Every program is selected in turn to read its name, then the
    // instrument goes back to the program it had.
    VstIntPtr current = _Dispatch(effGetProgram);
    int32 programs = fInstrument->CountPrograms();
    for (int32 i = 0; i < programs; i++) {
        _Dispatch(effSetProgram, i);
        char name[kProgramNameSize];
        memset(name, 0, sizeof(name));
        _Dispatch(effGetProgramName, 0, name);
        name[sizeof(name) - 1] = '\0';
        menu->AddItem(new BMenuItem(name, new BMessage(kProgramMessage)));
    }
    _Dispatch(effSetProgram, current);
    menu->SetTargetForItems(this);
    return menu;
}

void
VSTConfigureView::ResetUI()
{
    bool zeroFourth = fInstrument != NULL
        && strncmp(fInstrument->fName.String(), kZeroedFourthName,
               strlen(kZeroedFourthName)) == 0;
    // From child to child along the list: asking for child k by its
    // position walks the list from its start every time.
    int32 k = 0;
    for (BView* child = ChildAt(0); child != NULL; child = child->NextSibling(), k++) {
        ParameterSlider* slider = dynamic_cast<ParameterSlider*>(child);
        if (slider == NULL)
            continue;
        slider->LoadParameter();
        if (zeroFourth && k == kZeroedParameter)
            slider->SetValue(0);
    }
}
