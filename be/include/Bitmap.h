// BBitmap: bounds, a colour space and, for B_RGB32 and B_RGBA32, pixels in
// memory (blue, green, red, alpha per pixel, rows of BytesPerRow() bytes,
// zeroed at first). Other colour spaces keep no pixels: Bits() is NULL and
// BitsLength() 0 for them, so a caller that needs pixels gets none rather
// than memory that pretends to be an image. Views cannot draw into a
// bitmap here (AddChild on a bitmap is not supported).
#ifndef _BITMAP_H
#define _BITMAP_H

#include <GraphicsDefs.h>
#include <Rect.h>

class BBitmap {
public:
    // bounds must be valid (left <= right, top <= bottom) and at most
    // 16384 pixels on a side; otherwise InitCheck() answers B_BAD_VALUE.
    // The two flags are the platform's (views can draw into the bitmap,
    // contiguous memory) and are recorded only.
    BBitmap(BRect bounds, color_space space, bool acceptsViews = false,
        bool needsContiguous = false);
    BBitmap(const BBitmap& other);
    virtual ~BBitmap();

    BBitmap& operator=(const BBitmap&) = delete;

    status_t InitCheck() const { return fInitStatus; }
    bool IsValid() const { return fInitStatus == B_OK; }

    BRect Bounds() const { return fBounds; }
    color_space ColorSpace() const { return fColorSpace; }
    // Bytes per row that the bitmap has (or would have with pixels).
    int32 BytesPerRow() const;

    void* Bits() const { return fBits; }
    int32 BitsLength() const { return fBits != NULL ? fBitsLength : 0; }

private:
    BRect fBounds;
    color_space fColorSpace;
    status_t fInitStatus;
    uint8* fBits;
    int32 fBitsLength;
};

#endif // _BITMAP_H
