// BPicture: drawing instructions recorded in memory and played back on any
// painter; see Picture.h. The recorder is a Painter like a window's
// surface, so a view draws into a picture with its ordinary calls.
#include <Picture.h>

#include "PictureRecorder.h"

#include <string>
#include <vector>

namespace BPrivate {

// Stores painter calls as a list of PictureOp values and replays them in order on another painter.
// RecordingPainter turns each call into one op and appends it to the PictureData its BPicture
// owns; play_picture walks that list and makes the matching call for each kind. One struct serves
// all kinds, so the recording method and the playback case of a kind must agree on which field
// carries which argument.
struct PictureOp {
    enum Kind {
        kSave, kRestore, kTranslate, kClip, kColor, kPenSize, kLine, kStrokeRect, kFillRect,
        kStrokeRoundRect, kFillRoundRect, kStrokeEllipse, kFillEllipse, kStrokeArc, kFillArc,
        kString, kBitmap
    };
    Kind kind;
    // The outline for rectangle, ellipse and arc ops, the clip for kClip and the source area for
    // kBitmap.
    BRect rect;
    // Used by kBitmap alone, for the destination.
    BRect other;
    // The start of a line, or where a string is drawn.
    BPoint a;
    BPoint b;
    // The meaning of x and y depends on the kind: the offset of kTranslate, the radii of round
    // rectangles, the start and span of arcs. kPenSize uses x alone.
    float x = 0.0f;
    float y = 0.0f;
    rgb_color color = {0, 0, 0, 255};
    bool blend = false;
    // A copy of the characters, so the caller's buffer may go once DrawString returns.
    std::string text;
    BFont font;
    // A bitmap is played back from the caller's object, as the platform's
    // pictures refer to the bitmaps drawn while recording; the caller keeps
    // it alive.
    const BBitmap* bitmap = NULL;
};

struct PictureData {
    std::vector<PictureOp> ops;
};

RecordingPainter::RecordingPainter(BPicture* picture) : fPicture(picture)
{
    // A new recording replaces what the picture held; it does not append to it.
    fPicture->fData->ops.clear();
}

void RecordingPainter::_Add(const PictureOp& op)
{
    fPicture->fData->ops.push_back(op);
}

namespace {

// Fields the caller does not set keep their defaults, which playback of that kind does not read.
PictureOp Op(PictureOp::Kind kind)
{
    PictureOp op;
    op.kind = kind;
    return op;
}

PictureOp RectOp(PictureOp::Kind kind, BRect rect, float x = 0.0f, float y = 0.0f)
{
    PictureOp op = Op(kind);
    op.rect = rect;
    op.x = x;
    op.y = y;
    return op;
}

} // namespace

void RecordingPainter::Save() { _Add(Op(PictureOp::kSave)); }
void RecordingPainter::Restore() { _Add(Op(PictureOp::kRestore)); }

void RecordingPainter::Translate(float dx, float dy)
{
    PictureOp op = Op(PictureOp::kTranslate);
    op.x = dx;
    op.y = dy;
    _Add(op);
}

void RecordingPainter::ClipTo(BRect rect) { _Add(RectOp(PictureOp::kClip, rect)); }

void RecordingPainter::SetColor(rgb_color color, bool blend)
{
    PictureOp op = Op(PictureOp::kColor);
    op.color = color;
    op.blend = blend;
    _Add(op);
}

void RecordingPainter::SetPenSize(float size)
{
    PictureOp op = Op(PictureOp::kPenSize);
    op.x = size;
    _Add(op);
}

void RecordingPainter::StrokeLine(BPoint from, BPoint to)
{
    PictureOp op = Op(PictureOp::kLine);
    op.a = from;
    op.b = to;
    _Add(op);
}

void RecordingPainter::StrokeRect(BRect rect) { _Add(RectOp(PictureOp::kStrokeRect, rect)); }
void RecordingPainter::FillRect(BRect rect) { _Add(RectOp(PictureOp::kFillRect, rect)); }

void RecordingPainter::StrokeRoundRect(BRect rect, float xRadius, float yRadius)
{
    _Add(RectOp(PictureOp::kStrokeRoundRect, rect, xRadius, yRadius));
}

void RecordingPainter::FillRoundRect(BRect rect, float xRadius, float yRadius)
{
    _Add(RectOp(PictureOp::kFillRoundRect, rect, xRadius, yRadius));
}

void RecordingPainter::StrokeEllipse(BRect rect) { _Add(RectOp(PictureOp::kStrokeEllipse, rect)); }
void RecordingPainter::FillEllipse(BRect rect) { _Add(RectOp(PictureOp::kFillEllipse, rect)); }

void RecordingPainter::StrokeArc(BRect rect, float start, float span)
{
    _Add(RectOp(PictureOp::kStrokeArc, rect, start, span));
}

void RecordingPainter::FillArc(BRect rect, float start, float span)
{
    _Add(RectOp(PictureOp::kFillArc, rect, start, span));
}

void RecordingPainter::DrawString(const char* text, BPoint where, const BFont& font)
{
    PictureOp op = Op(PictureOp::kString);
    // A std::string cannot be built from NULL, so NULL is recorded as an empty string and still
    // counts as an instruction.
    op.text = text != NULL ? text : "";
    op.a = where;
    op.font = font;
    _Add(op);
}

void RecordingPainter::DrawBitmap(const BBitmap* bitmap, BRect source, BRect destination)
{
    PictureOp op = RectOp(PictureOp::kBitmap, source);
    op.other = destination;
    op.bitmap = bitmap;
    _Add(op);
}

void play_picture(const BPicture* picture, Painter* painter)
{
    if (picture == NULL || painter == NULL)
        return;
    // Saves and restores stay balanced whatever was recorded, so a picture
    // cannot leave its state on the caller's painter.
    int32 depth = 0;
    // This outer save is not counted in depth. The last Restore below pairs with it and undoes any
    // translation, clip, colour or pen size set outside a recorded save.
    painter->Save();
    for (const PictureOp& op : picture->fData->ops) {
        switch (op.kind) {
            case PictureOp::kSave: painter->Save(); depth++; break;
            case PictureOp::kRestore:
                // A recorded restore without a save before it is dropped, as it would otherwise
                // undo the outer save. For Restore, Save, Translate the first op is skipped, the
                // save raises depth to 1, and the loop after the list restores once.
                if (depth > 0) {
                    painter->Restore();
                    depth--;
                }
                break;
            case PictureOp::kTranslate: painter->Translate(op.x, op.y); break;
            case PictureOp::kClip: painter->ClipTo(op.rect); break;
            case PictureOp::kColor: painter->SetColor(op.color, op.blend); break;
            case PictureOp::kPenSize: painter->SetPenSize(op.x); break;
            case PictureOp::kLine: painter->StrokeLine(op.a, op.b); break;
            case PictureOp::kStrokeRect: painter->StrokeRect(op.rect); break;
            case PictureOp::kFillRect: painter->FillRect(op.rect); break;
            case PictureOp::kStrokeRoundRect: painter->StrokeRoundRect(op.rect, op.x, op.y); break;
            case PictureOp::kFillRoundRect: painter->FillRoundRect(op.rect, op.x, op.y); break;
            case PictureOp::kStrokeEllipse: painter->StrokeEllipse(op.rect); break;
            case PictureOp::kFillEllipse: painter->FillEllipse(op.rect); break;
            case PictureOp::kStrokeArc: painter->StrokeArc(op.rect, op.x, op.y); break;
            case PictureOp::kFillArc: painter->FillArc(op.rect, op.x, op.y); break;
            case PictureOp::kString: painter->DrawString(op.text.c_str(), op.a, op.font); break;
            case PictureOp::kBitmap: painter->DrawBitmap(op.bitmap, op.rect, op.other); break;
        }
    }
    // Closes the saves the recording left open, innermost first, before the outer one.
    while (depth-- > 0)
        painter->Restore();
    painter->Restore();
}

} // namespace BPrivate

BPicture::BPicture() : fData(new BPrivate::PictureData)
{
}

// Copies the op list, so either picture can be recorded again or deleted without touching the
// other. Bitmap pointers are copied as pointers, so a bitmap must outlive the playback of both
// pictures.
BPicture::BPicture(const BPicture& other) : fData(new BPrivate::PictureData(*other.fData))
{
}

BPicture::~BPicture()
{
    delete fData;
}

int32 BPicture::CountInstructions() const
{
    // Counts each recorded call, state changes such as Save and SetColor included, not just those
    // that draw.
    return static_cast<int32>(fData->ops.size());
}
