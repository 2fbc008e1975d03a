// BBitmap, headless: a bitmap knows its bounds and colour space but keeps
// no pixels (nothing is drawn here). Bits() is therefore NULL and
// BitsLength() 0; a caller that needs pixels gets none rather than memory
// that pretends to be an image.
#ifndef _BITMAP_H
#define _BITMAP_H

#include <GraphicsDefs.h>
#include <Rect.h>

class BBitmap {
public:
    // bounds must be valid (left <= right, top <= bottom); otherwise
    // InitCheck() answers B_BAD_VALUE. The two flags are the platform's
    // (views can draw into the bitmap, contiguous memory) and are recorded
    // only.
    BBitmap(BRect bounds, color_space space, bool acceptsViews = false,
        bool needsContiguous = false);
    BBitmap(const BBitmap& other);
    virtual ~BBitmap();

    BBitmap& operator=(const BBitmap&) = delete;

    status_t InitCheck() const { return fInitStatus; }
    bool IsValid() const { return fInitStatus == B_OK; }

    BRect Bounds() const { return fBounds; }
    color_space ColorSpace() const { return fColorSpace; }
    // Bytes per row that the bitmap would have with pixels.
    int32 BytesPerRow() const;

    void* Bits() const { return NULL; }
    int32 BitsLength() const { return 0; }

private:
    BRect fBounds;
    color_space fColorSpace;
    status_t fInitStatus;
};

#endif // _BITMAP_H
