// A picture view: the bitmap with nearest sampling (at 1:1 one picture pixel is one device pixel, or a
// whole multiple of it on a high-density screen), zoomed by Ctrl+wheel or SetZoom, scroll bars when it is
// larger than the view, and the selection rectangle the user marks on it with the mouse.
#pragma once

#include "app/core/SelectionRectangle.h"
#include "common/Bitmap32.h"

#include <QImage>
#include <QScrollArea>

#include <vector>

class TImageView : public QScrollArea {
    Q_OBJECT
public:
    explicit TImageView(QWidget* parent = nullptr);

    const TBitmap32& Bitmap() const { return FBitmap; }
    void SetBitmap(const TBitmap32& bitmap);
    // The bitmap as a picture (ARGB).
    QImage Image() const;
    void SetImage(const QImage& image);
    // Replaces the bitmap by one line of white text on transparent black, sized to the text. The
    // rectangle stays.
    void DisplayHintNote(const QString& text);

    // View units per picture pixel; SetZoom keeps the picture point at anchor (a viewport point, logical
    // pixels; the viewport's centre when none) in place. Fit follows the view's size until another zoom is
    // set.
    float Zoom() const { return FZoom; }
    bool Fit() const { return FFit; }
    void SetZoom(float zoom, const QPointF* anchor = nullptr);
    void SetFit();

    TSelectionRectangle& Selection() { return FSelection; }
    const TSelectionRectangle& Selection() const { return FSelection; }
    // The view's offsets and bitmap size as the rectangle needs them.
    TViewGeometry Geometry() const;
    // Device pixels per picture pixel: the whole part of the screen's ratio, at least 1, so no picture
    // pixel is ever smoothed over a fraction of a device pixel.
    static int PixelScaleFor(qreal devicePixelRatio);
    // Where a point of the viewport (logical pixels) lies in view coordinates (picture pixels).
    static QPoint ViewPointFor(const QPointF& viewportPoint, qreal devicePixelRatio);
    int PixelScale() const { return PixelScaleFor(devicePixelRatioF()); }
    QPoint ViewPoint(const QPointF& viewportPoint) const {
        return ViewPointFor(viewportPoint, devicePixelRatioF());
    }
    // Pixels marked over the picture (where the closest place differs from it), until the bitmap changes.
    void MarkPixels(const std::vector<QPoint>& pixels);
    const std::vector<QPoint>& MarkedPixels() const { return FMarked; }
    void RemoveSelection();
    void DrawStoredRegion(const TPictureRegion& region);

signals:
    // The rectangle was rebuilt by a drag.
    void SelectionDragged();
    void ZoomChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateCanvas();
    // Logical pixels per view unit.
    qreal Unit() const { return PixelScale() / devicePixelRatioF(); }
    void ApplyZoom(float zoom, QPointF anchor);

    TBitmap32 FBitmap;
    QImage FShown; // FBitmap drawn opaque
    std::vector<QPoint> FMarked;
    TSelectionRectangle FSelection;
    QWidget* FCanvas;
    float FZoom = 1;
    bool FFit = false;
};

// The mouse cursor for a place of a selection rectangle: the resize arrows on its edges and corners, else
// elsewhere.
Qt::CursorShape SelectionCursorShape(TSelectionCursor cursor, Qt::CursorShape elsewhere);
