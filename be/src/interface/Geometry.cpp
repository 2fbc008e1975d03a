// BPoint and BRect: plain arithmetic on floats, as on the platform.
#include <Rect.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

// Does arithmetic on points and rectangles whose right and bottom edges belong to them. The plain
// methods change the rectangle and return it for chaining, while the ByCopy and ToCopy ones apply
// the same change to a copy. Tests and set operations build on comparisons of the four edges.
const BPoint B_ORIGIN(0.0f, 0.0f);

void BPoint::PrintToStream() const
{
    std::printf("BPoint(x:%.0f, y:%.0f)\n", x, y);
}

// The distance between the edges rounded up, not the pixel count: BRect(0, 0, 9, 9) gives 9 but
// covers ten pixels.
int32 BRect::IntegerWidth() const
{
    return static_cast<int32>(std::ceil(right - left));
}

int32 BRect::IntegerHeight() const
{
    return static_cast<int32>(std::ceil(bottom - top));
}

BRect& BRect::InsetBy(float dx, float dy)
{
    left += dx;
    right -= dx;
    top += dy;
    bottom -= dy;
    return *this;
}

BRect& BRect::OffsetBy(float dx, float dy)
{
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
    return *this;
}

BRect& BRect::OffsetTo(float x, float y)
{
    // The far edges must be worked out before left and top are overwritten, or the size would be
    // lost. Moving (10, 10, 19, 19) to (0, 0) gives right = 0 + 9 = 9.
    right = x + (right - left);
    bottom = y + (bottom - top);
    left = x;
    top = y;
    return *this;
}

BRect BRect::InsetByCopy(float dx, float dy) const
{
    BRect copy(*this);
    return copy.InsetBy(dx, dy);
}

BRect BRect::OffsetByCopy(float dx, float dy) const
{
    BRect copy(*this);
    return copy.OffsetBy(dx, dy);
}

BRect BRect::OffsetToCopy(float x, float y) const
{
    BRect copy(*this);
    return copy.OffsetTo(x, y);
}

bool BRect::Contains(BPoint point) const
{
    return point.x >= left && point.x <= right && point.y >= top && point.y <= bottom;
}

bool BRect::Contains(BRect rect) const
{
    return IsValid() && rect.IsValid() && rect.left >= left && rect.right <= right
        && rect.top >= top && rect.bottom <= bottom;
}

bool BRect::Intersects(BRect rect) const
{
    if (!IsValid() || !rect.IsValid())
        return false;
    // Sharing an edge is enough: rectangles ending and starting at x = 9 intersect.
    return std::max(left, rect.left) <= std::min(right, rect.right)
        && std::max(top, rect.top) <= std::min(bottom, rect.bottom);
}

void BRect::PrintToStream() const
{
    std::printf("BRect(l:%.1f, t:%.1f, r:%.1f, b:%.1f)\n", left, top, right, bottom);
}

// Disjoint rectangles give crossed edges, not an empty result: 0 to 4 and 10 to 14 give left 10,
// right 4. Check IsValid() before using it.
BRect BRect::operator&(BRect other) const
{
    return BRect(std::max(left, other.left), std::max(top, other.top),
        std::min(right, other.right), std::min(bottom, other.bottom));
}

BRect BRect::operator|(BRect other) const
{
    return BRect(std::min(left, other.left), std::min(top, other.top),
        std::max(right, other.right), std::max(bottom, other.bottom));
}
