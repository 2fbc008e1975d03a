// The kit's Painter over a cairo context: every drawing call of BView in
// cairo's terms, with the platform's pixel rules (DisplaySeam.h).
//
// Text: the kit measures every character as half an em (Font.h), the same
// on every machine and with or without a display, so layouts never move
// when a display appears. Text is therefore drawn in a monospaced face,
// DejaVu Sans Mono through cairo's toy font API, narrowed so that each
// character takes exactly that half em: what StringWidth says is what
// DrawString covers.
#ifndef _BE_X11_CAIRO_PAINTER_H
#define _BE_X11_CAIRO_PAINTER_H

#include "../DisplaySeam.h"

#include <cairo.h>

namespace BPrivate {

class CairoPainter : public Painter {
public:
    // Draws on cr, which the caller keeps (and destroys after this).
    explicit CairoPainter(cairo_t* cr);

    void Save() override;
    void Restore() override;
    void Translate(float dx, float dy) override;
    void ClipTo(BRect rect) override;
    void SetColor(rgb_color color, bool blend) override;
    void SetPenSize(float size) override;
    void StrokeLine(BPoint from, BPoint to) override;
    void StrokeRect(BRect rect) override;
    void FillRect(BRect rect) override;
    void StrokeRoundRect(BRect rect, float xRadius, float yRadius) override;
    void FillRoundRect(BRect rect, float xRadius, float yRadius) override;
    void StrokeEllipse(BRect rect) override;
    void FillEllipse(BRect rect) override;
    void StrokeArc(BRect rect, float start, float span) override;
    void FillArc(BRect rect, float start, float span) override;
    void DrawString(const char* text, BPoint where, const BFont& font) override;
    void DrawBitmap(const BBitmap* bitmap, BRect source, BRect destination) override;

protected:
    cairo_t* fCairo;

private:
    void _Stroke();
    void _RoundRectPath(double x, double y, double width, double height, double xRadius,
        double yRadius);
    void _ArcPath(BRect rect, float start, float span, bool stroke, bool pie);

    float fPenSize;
};

// An offscreen image with its own context.
class ImagePainter : public CairoPainter {
public:
    static ImagePainter* Make(int width, int height);
    ~ImagePainter() override;

    cairo_surface_t* Surface() const { return fSurface; }

private:
    ImagePainter(cairo_surface_t* surface, cairo_t* cr);

    cairo_surface_t* fSurface;
};

} // namespace BPrivate

#endif // _BE_X11_CAIRO_PAINTER_H
