// BPictureButton: keeps copies of its two pictures; see PictureButton.h.
#include <PictureButton.h>

#include <Picture.h>

namespace {

BPicture* CopyOf(const BPicture* picture)
{
    return picture != NULL ? new BPicture(*picture) : NULL;
}

} // namespace

BPictureButton::BPictureButton(BRect frame, const char* name, BPicture* off, BPicture* on,
    BMessage* message, uint32 behavior, uint32 resizingMode, uint32 flags)
    : BControl(frame, name, "", message, resizingMode, flags),
      fEnabledOff(CopyOf(off)),
      fEnabledOn(CopyOf(on)),
      fBehavior(behavior)
{
}

BPictureButton::~BPictureButton()
{
    delete fEnabledOff;
    delete fEnabledOn;
}

void BPictureButton::SetEnabledOff(BPicture* picture)
{
    delete fEnabledOff;
    fEnabledOff = CopyOf(picture);
}

void BPictureButton::SetEnabledOn(BPicture* picture)
{
    delete fEnabledOn;
    fEnabledOn = CopyOf(picture);
}
