// The painter that records a view's drawing calls into a BPicture
// (BView::BeginPicture); private to the kit.
#ifndef _BE_PICTURE_RECORDER_H
#define _BE_PICTURE_RECORDER_H

#include "DisplaySeam.h"

class BPicture;

namespace BPrivate {

struct PictureOp;

class RecordingPainter : public Painter {
public:
    // Empties picture and records into it; the caller keeps it alive.
    explicit RecordingPainter(BPicture* picture);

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

    BPicture* Picture() const { return fPicture; }

private:
    void _Add(const PictureOp& op);

    BPicture* fPicture;
};

} // namespace BPrivate

#endif // _BE_PICTURE_RECORDER_H
