// BBitmap: bounds, colour space and, for the 32-bit spaces, pixels in
// plain memory; see Bitmap.h.
#include <Bitmap.h>

#include <cstring>

namespace {

// The largest side accepted, so that a bitmap's bytes always fit an int32.
const float kMaxSide = 16384.0f;

bool KeepsPixels(color_space space)
{
    return space == B_RGB32 || space == B_RGBA32;
}

} // namespace

BBitmap::BBitmap(BRect bounds, color_space space, bool, bool)
    : fBounds(bounds),
      fColorSpace(space),
      fInitStatus(bounds.IsValid() && bounds.Width() < kMaxSide && bounds.Height() < kMaxSide
              ? B_OK
              : B_BAD_VALUE),
      fBits(NULL),
      fBitsLength(0)
{
    if (fInitStatus != B_OK || !KeepsPixels(space))
        return;
    fBitsLength = BytesPerRow() * (bounds.IntegerHeight() + 1);
    fBits = new uint8[fBitsLength]();
}

BBitmap::BBitmap(const BBitmap& other)
    : fBounds(other.fBounds),
      fColorSpace(other.fColorSpace),
      fInitStatus(other.fInitStatus),
      fBits(NULL),
      fBitsLength(other.fBitsLength)
{
    if (other.fBits != NULL) {
        fBits = new uint8[fBitsLength];
        std::memcpy(fBits, other.fBits, fBitsLength);
    }
}

BBitmap::~BBitmap()
{
    delete[] fBits;
}

int32 BBitmap::BytesPerRow() const
{
    if (fInitStatus != B_OK)
        return 0;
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
        default:
            return 0;
    }
}
