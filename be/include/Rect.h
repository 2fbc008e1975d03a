// BRect: a rectangle given by its left, top, right and bottom edges, as on
// the platform. Width() is right - left: a rectangle from 0 to 10 is 10
// wide (and covers 11 pixels). The default rectangle (0, 0, -1, -1) is not
// valid.
#ifndef _RECT_H
#define _RECT_H

#include <Point.h>

class BRect {
public:
    float left;
    float top;
    float right;
    float bottom;

    BRect() : left(0.0f), top(0.0f), right(-1.0f), bottom(-1.0f) {}
    BRect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
    BRect(BPoint leftTop, BPoint rightBottom)
        : left(leftTop.x), top(leftTop.y), right(rightBottom.x), bottom(rightBottom.y)
    {
    }

    void Set(float l, float t, float r, float b)
    {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }

    float Width() const { return right - left; }
    float Height() const { return bottom - top; }
    int32 IntegerWidth() const;
    int32 IntegerHeight() const;
    bool IsValid() const { return left <= right && top <= bottom; }

    BPoint LeftTop() const { return BPoint(left, top); }
    BPoint RightBottom() const { return BPoint(right, bottom); }
    BPoint LeftBottom() const { return BPoint(left, bottom); }
    BPoint RightTop() const { return BPoint(right, top); }

    void SetLeftTop(BPoint point)
    {
        left = point.x;
        top = point.y;
    }
    void SetRightBottom(BPoint point)
    {
        right = point.x;
        bottom = point.y;
    }

    BRect& InsetBy(float dx, float dy);
    BRect& OffsetBy(float dx, float dy);
    BRect& OffsetTo(float x, float y);
    BRect InsetByCopy(float dx, float dy) const;
    BRect OffsetByCopy(float dx, float dy) const;
    BRect OffsetToCopy(float x, float y) const;

    bool Contains(BPoint point) const;
    bool Contains(BRect rect) const;
    bool Intersects(BRect rect) const;
    // The intersection (invalid when there is none) and the union.
    BRect operator&(BRect other) const;
    BRect operator|(BRect other) const;

    bool operator==(const BRect& other) const
    {
        return left == other.left && top == other.top && right == other.right
            && bottom == other.bottom;
    }
    bool operator!=(const BRect& other) const { return !(*this == other); }

    // Writes "BRect(l: .., t: .., r: .., b: ..)" to standard output.
    void PrintToStream() const;
};

#endif // _RECT_H
