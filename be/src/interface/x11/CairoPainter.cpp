// The Painter over cairo; see CairoPainter.h.
#include "CairoPainter.h"

#include <Bitmap.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace BPrivate {

namespace {

// Turns each drawing call into a cairo path that is stroked or filled at once, or into text or an
// image. Rectangles name their first and last pixels, so fills add 1 to width and height, while
// strokes shift by 0.5 to run through pixel centres. Colour, clip and transform live in the cairo
// context; the pen size lives in fPenSize and is applied at each stroke. Round shapes are unit
// circles drawn under a temporary scale, and text is narrowed to a fixed advance. ImagePainter
// adds an offscreen surface that it owns together with its context.
const char kTextFace[] = "DejaVu Sans Mono";
// The kit's advance of one character, in em (Font.h).
const double kAdvance = 0.5;

// How much the face must be narrowed for its advance to be kAdvance, for
// the regular and the bold face: measured once, since the face's advance
// is what it is on this machine.
double NarrowingFor(bool bold)
{
    static std::once_flag once;
    // A face whose measured advance is not positive keeps the factor 1.0, which leaves it
    // unnarrowed.
    static double narrowing[2] = {1.0, 1.0};
    std::call_once(once, [] {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
        cairo_t* cr = cairo_create(surface);
        // Index 0 is regular, 1 is bold. At size 100 an advance of 60 would give 0.5 * 100 / 60,
        // about 0.83.
        for (int b = 0; b < 2; b++) {
            cairo_select_font_face(cr, kTextFace, CAIRO_FONT_SLANT_NORMAL,
                b ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
            cairo_set_font_size(cr, 100.0);
            cairo_text_extents_t extents;
            cairo_text_extents(cr, "M", &extents);
            if (extents.x_advance > 0.0)
                narrowing[b] = kAdvance * 100.0 / extents.x_advance;
        }
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    });
    return narrowing[bold ? 1 : 0];
}

const double kPi = 3.14159265358979323846;

double Radians(float degrees)
{
    return degrees * kPi / 180.0;
}

} // namespace

CairoPainter::CairoPainter(cairo_t* cr) : fCairo(cr), fPenSize(1.0f)
{
}

void CairoPainter::Save()
{
    cairo_save(fCairo);
}

void CairoPainter::Restore()
{
    cairo_restore(fCairo);
}

void CairoPainter::Translate(float dx, float dy)
{
    cairo_translate(fCairo, dx, dy);
}

void CairoPainter::ClipTo(BRect rect)
{
    // A rectangle covers its right and bottom pixels as well.
    cairo_rectangle(fCairo, rect.left, rect.top, rect.Width() + 1.0, rect.Height() + 1.0);
    // Intersects with the clip already set, so it can only shrink the area; Restore brings back
    // the one from the matching Save.
    cairo_clip(fCairo);
}

// Without blend the colour's alpha is ignored and the source is opaque.
void CairoPainter::SetColor(rgb_color color, bool blend)
{
    cairo_set_source_rgba(fCairo, color.red / 255.0, color.green / 255.0, color.blue / 255.0,
        blend ? color.alpha / 255.0 : 1.0);
}

void CairoPainter::SetPenSize(float size)
{
    fPenSize = size;
}

// Strokes and then clears the current path. The width is measured in the transform in force here,
// so path builders must undo their own scaling first.
void CairoPainter::_Stroke()
{
    // A pen of 0 still draws one pixel wide, as on the platform.
    cairo_set_line_width(fCairo, std::max(1.0f, fPenSize));
    cairo_stroke(fCairo);
}

void CairoPainter::StrokeLine(BPoint from, BPoint to)
{
    // Through the pixels' centres, with square ends, so that both end
    // pixels are covered.
    cairo_set_line_cap(fCairo, CAIRO_LINE_CAP_SQUARE);
    // From x = 2 to x = 5 the path runs from 2.5 to 5.5; with a pen of 1 the square caps extend it
    // to 2 and 6, covering pixels 2 to 5.
    cairo_move_to(fCairo, from.x + 0.5, from.y + 0.5);
    cairo_line_to(fCairo, to.x + 0.5, to.y + 0.5);
    _Stroke();
}

void CairoPainter::StrokeRect(BRect rect)
{
    cairo_rectangle(fCairo, rect.left + 0.5, rect.top + 0.5, rect.Width(), rect.Height());
    cairo_set_line_join(fCairo, CAIRO_LINE_JOIN_MITER);
    _Stroke();
}

void CairoPainter::FillRect(BRect rect)
{
    // cairo would fill a rectangle of negative width just as well, so an invalid one must be
    // stopped here.
    if (!rect.IsValid())
        return;
    cairo_rectangle(fCairo, rect.left, rect.top, rect.Width() + 1.0, rect.Height() + 1.0);
    cairo_fill(fCairo);
}

void CairoPainter::_RoundRectPath(double x, double y, double width, double height,
    double xRadius, double yRadius)
{
    // Radii are held to half the side: a width of 10 turns a radius of 8 into 5, so opposite
    // corners meet without crossing.
    xRadius = std::min(std::max(0.0, xRadius), width / 2.0);
    yRadius = std::min(std::max(0.0, yRadius), height / 2.0);
    // Square corners need no arcs, and a zero radius would be a scale that cairo rejects, leaving
    // the context in an error state.
    if (xRadius <= 0.0 || yRadius <= 0.0) {
        cairo_rectangle(fCairo, x, y, width, height);
        return;
    }
    cairo_new_sub_path(fCairo);
    // Centre and starting angle of each corner, clockwise on screen from the top right. cairo_arc
    // draws a straight line from the previous arc's end to its own start, which makes the sides.
    const double corners[4][3] = {
        {x + width - xRadius, y + yRadius, -kPi / 2},
        {x + width - xRadius, y + height - yRadius, 0.0},
        {x + xRadius, y + height - yRadius, kPi / 2},
        {x + xRadius, y + yRadius, kPi},
    };
    for (const auto& corner : corners) {
        cairo_save(fCairo);
        cairo_translate(fCairo, corner[0], corner[1]);
        cairo_scale(fCairo, xRadius, yRadius);
        cairo_arc(fCairo, 0.0, 0.0, 1.0, corner[2], corner[2] + kPi / 2);
        // The path keeps its shape after the restore, but the pen that strokes it later is no
        // longer stretched by the radii.
        cairo_restore(fCairo);
    }
    cairo_close_path(fCairo);
}

void CairoPainter::StrokeRoundRect(BRect rect, float xRadius, float yRadius)
{
    _RoundRectPath(rect.left + 0.5, rect.top + 0.5, rect.Width(), rect.Height(), xRadius,
        yRadius);
    _Stroke();
}

void CairoPainter::FillRoundRect(BRect rect, float xRadius, float yRadius)
{
    _RoundRectPath(rect.left, rect.top, rect.Width() + 1.0, rect.Height() + 1.0, xRadius,
        yRadius);
    cairo_fill(fCairo);
}

void CairoPainter::_ArcPath(BRect rect, float start, float span, bool stroke, bool pie)
{
    // A stroke runs through the centres of the rectangle's edge pixels; a
    // fill covers the rectangle's pixels.
    double inset = stroke ? 0.5 : 0.0;
    // For edges 0 and 9, a stroke gets width 9 and radius 4.5, a fill width 10 and radius 5; both
    // are centred on 5.
    double extra = stroke ? 0.0 : 1.0;
    double width = rect.Width() + extra;
    double height = rect.Height() + extra;
    // An empty extent adds no path; scaling by zero would put the context in an error state.
    if (width <= 0.0 || height <= 0.0)
        return;
    double centerX = rect.left + inset + width / 2.0;
    double centerY = rect.top + inset + height / 2.0;
    // Drops any current point, from which the arc would otherwise draw a line. For a pie, the
    // centre set next supplies that line on purpose.
    cairo_new_path(fCairo);
    if (pie)
        cairo_move_to(fCairo, centerX, centerY);
    cairo_save(fCairo);
    cairo_translate(fCairo, centerX, centerY);
    cairo_scale(fCairo, width / 2.0, height / 2.0);
    // The platform's angles turn counter-clockwise on screen, cairo's
    // clockwise (y points down).
    double from = -Radians(start);
    double to = -Radians(start + span);
    // A start of 0 and a span of 90 run from 0 to -pi/2. cairo_arc would raise the end by a full
    // turn and draw the other 270 degrees, so positive spans need the negative variant.
    if (span >= 0.0f)
        cairo_arc_negative(fCairo, 0.0, 0.0, 1.0, from, to);
    else
        cairo_arc(fCairo, 0.0, 0.0, 1.0, from, to);
    cairo_restore(fCairo);
    if (pie)
        cairo_close_path(fCairo);
}

void CairoPainter::StrokeEllipse(BRect rect)
{
    _ArcPath(rect, 0.0f, 360.0f, true, false);
    // Joins the two ends, so the outline has no caps where it starts and stops.
    cairo_close_path(fCairo);
    _Stroke();
}

void CairoPainter::FillEllipse(BRect rect)
{
    _ArcPath(rect, 0.0f, 360.0f, false, false);
    cairo_fill(fCairo);
}

void CairoPainter::StrokeArc(BRect rect, float start, float span)
{
    _ArcPath(rect, start, span, true, false);
    // The cap persists in the context and StrokeLine sets it to square, which would carry the arc
    // past its angles.
    cairo_set_line_cap(fCairo, CAIRO_LINE_CAP_BUTT);
    _Stroke();
}

void CairoPainter::FillArc(BRect rect, float start, float span)
{
    _ArcPath(rect, start, span, false, true);
    cairo_fill(fCairo);
}

void CairoPainter::DrawString(const char* text, BPoint where, const BFont& font)
{
    if (text == NULL || text[0] == '\0')
        return;
    const bool bold = (font.Face() & B_BOLD_FACE) != 0;
    const bool italic = (font.Face() & B_ITALIC_FACE) != 0;
    cairo_select_font_face(fCairo, kTextFace,
        italic ? CAIRO_FONT_SLANT_OBLIQUE : CAIRO_FONT_SLANT_NORMAL,
        bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_matrix_t matrix;
    // Only the horizontal scale is narrowed, so letters keep their height. At size 12 each
    // character advances 6.
    cairo_matrix_init_scale(&matrix, font.Size() * NarrowingFor(bold), font.Size());
    cairo_set_font_matrix(fCairo, &matrix);
    cairo_move_to(fCairo, where.x, where.y);
    cairo_show_text(fCairo, text);
    // cairo_show_text leaves a current point behind the text; dropping it keeps it out of the next
    // path.
    cairo_new_path(fCairo);
}

void CairoPainter::DrawBitmap(const BBitmap* bitmap, BRect source, BRect destination)
{
    if (bitmap == NULL || bitmap->Bits() == NULL || !source.IsValid() || !destination.IsValid())
        return;
    const BRect bounds = bitmap->Bounds();
    const int width = bounds.IntegerWidth() + 1;
    const int height = bounds.IntegerHeight() + 1;
    const int stride = bitmap->BytesPerRow();
    const uint8* bits = static_cast<const uint8*>(bitmap->Bits());

    // cairo wants premultiplied alpha; the platform's bitmaps are straight.
    // An opaque bitmap is handed over as it is.
    std::vector<uint8> premultiplied;
    cairo_format_t format = CAIRO_FORMAT_RGB24;
    const uint8* pixels = bits;
    if (bitmap->ColorSpace() == B_RGBA32) {
        format = CAIRO_FORMAT_ARGB32;
        premultiplied.assign(bits, bits + stride * height);
        for (size_t i = 0; i + 3 < premultiplied.size(); i += 4) {
            unsigned alpha = premultiplied[i + 3];
            // Adding 127 rounds to the nearest value: 200 at alpha 128 gives 25727 / 255, which is
            // 100.
            for (int c = 0; c < 3; c++)
                premultiplied[i + c] = static_cast<uint8>((premultiplied[i + c] * alpha + 127) / 255);
        }
        pixels = premultiplied.data();
    }
    // The surface uses these pixels without copying them, so the premultiplied buffer is declared
    // at function level to outlive it.
    cairo_surface_t* image = cairo_image_surface_create_for_data(
        const_cast<unsigned char*>(pixels), format, width, height, stride);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return;
    }

    // Counted in pixels: a source of 0 to 15 drawn into 0 to 31 scales by 32 / 16 = 2.
    const double scaleX = (destination.Width() + 1.0) / (source.Width() + 1.0);
    const double scaleY = (destination.Height() + 1.0) / (source.Height() + 1.0);
    cairo_save(fCairo);
    cairo_rectangle(fCairo, destination.left, destination.top, destination.Width() + 1.0,
        destination.Height() + 1.0);
    // Keeps bitmap pixels outside the source rectangle from showing around the destination.
    cairo_clip(fCairo);
    cairo_translate(fCairo, destination.left, destination.top);
    cairo_scale(fCairo, scaleX, scaleY);
    // Shifts the image so that the source's corner falls on the destination's: with bounds from 0
    // and a source from 4, the offset is -4.
    cairo_set_source_surface(fCairo, image, bounds.left - source.left, bounds.top - source.top);
    // The platform scales bitmaps by repeating pixels, never by blending
    // them.
    cairo_pattern_set_filter(cairo_get_source(fCairo), CAIRO_FILTER_NEAREST);
    cairo_paint(fCairo);
    // Also puts back the former source, so the context lets go of the image before its pixels are
    // freed.
    cairo_restore(fCairo);
    cairo_surface_destroy(image);
}

// Returns NULL when cairo cannot make the surface, for instance for a negative size; otherwise the
// caller owns the painter.
ImagePainter* ImagePainter::Make(int width, int height)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return NULL;
    }
    cairo_t* cr = cairo_create(surface);
    return new ImagePainter(surface, cr);
}

ImagePainter::ImagePainter(cairo_surface_t* surface, cairo_t* cr)
    : CairoPainter(cr), fSurface(surface)
{
}

// The base class leaves the context to its creator, so it is released here along with the surface.
ImagePainter::~ImagePainter()
{
    cairo_destroy(fCairo);
    cairo_surface_destroy(fSurface);
}

} // namespace BPrivate
