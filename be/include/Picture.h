// BPicture: a recorded sequence of drawing instructions, as on the
// platform. A view records into one between BeginPicture and EndPicture
// and plays it back with DrawPicture; copies are independent. The
// instructions are kept in memory only (there is no flattened form here:
// Flatten and Unflatten are not supported).
#ifndef _PICTURE_H
#define _PICTURE_H

#include <SupportDefs.h>

class BPicture;

namespace BPrivate {
struct PictureData;
class RecordingPainter;
class Painter;
void play_picture(const BPicture* picture, Painter* painter);
}

class BPicture {
public:
    BPicture();
    BPicture(const BPicture& other);
    virtual ~BPicture();

    BPicture& operator=(const BPicture&) = delete;

    // How many drawing instructions were recorded.
    int32 CountInstructions() const;

private:
    friend class BPrivate::RecordingPainter;
    friend void BPrivate::play_picture(const BPicture* picture, BPrivate::Painter* painter);

    BPrivate::PictureData* fData;
};

#endif // _PICTURE_H
