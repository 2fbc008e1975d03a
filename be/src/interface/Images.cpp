// BPicture and BBitmap without pixels: see Picture.h and Bitmap.h.
#include <Bitmap.h>
#include <Picture.h>

// Describes pictures and bitmaps without storing image data. A bitmap records its bounds, colour
// space and whether the bounds were valid, and its row size is computed from these on request.
BPicture::BPicture()
{
}

BPicture::BPicture(const BPicture&)
{
}

BPicture::~BPicture()
{
}

BBitmap::BBitmap(BRect bounds, color_space space, bool, bool)
    : fBounds(bounds), fColorSpace(space), fInitStatus(bounds.IsValid() ? B_OK : B_BAD_VALUE)
{
}

BBitmap::BBitmap(const BBitmap& other)
    : fBounds(other.fBounds), fColorSpace(other.fColorSpace), fInitStatus(other.fInitStatus)
{
}

BBitmap::~BBitmap()
{
}

int32 BBitmap::BytesPerRow() const
{
    if (fInitStatus != B_OK)
        return 0;
    // Bounds include their last pixel, hence the + 1. For ten pixels, B_RGB24 needs 30 bytes,
    // padded to 32; B_CMAP8 needs 10, padded to 12; B_GRAY1 fits in one 4-byte word.
    int32 width = fBounds.IntegerWidth() + 1;
    switch (fColorSpace) {
        case B_RGB32:
        case B_RGBA32:
            return width * 4;
        case B_RGB24:
            // Rows are padded to whole 32-bit words.
            return (width * 3 + 3) / 4 * 4;
        case B_RGB16:
        case B_RGB15:
            return (width * 2 + 3) / 4 * 4;
        case B_CMAP8:
        case B_GRAY8:
            return (width + 3) / 4 * 4;
        case B_GRAY1:
            return (width + 31) / 32 * 4;
        // Other colour spaces report 0, the same as a bitmap with invalid bounds.
        default:
            return 0;
    }
}
