// BPicture: a recorded sequence of drawing instructions on the platform.
// Nothing is drawn in this headless kit, so a picture records nothing; it
// exists so that controls that show pictures (BPictureButton) can hold and
// copy them.
#ifndef _PICTURE_H
#define _PICTURE_H

#include <SupportDefs.h>

class BPicture {
public:
    BPicture();
    BPicture(const BPicture& other);
    virtual ~BPicture();

    BPicture& operator=(const BPicture&) = delete;
};

#endif // _PICTURE_H
