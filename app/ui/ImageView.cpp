/*
 * Shows a TBitmap32 in a scroll area through a private canvas widget sized to the zoomed picture.
 * The canvas paints only the exposed picture pixels with nearest sampling, then the marked pixels
 * over a dimmed picture, then the selection rectangle's border. Mouse events reach the view, which
 * turns viewport points into picture pixels and passes them, with the current Geometry, to the
 * TSelectionRectangle. Changes of bitmap, zoom and scroll position hand the rectangle the new
 * geometry through Scroll, so it follows the view. Zooming sets the scroll bars so the anchor
 * point stays in place.
 */
#include "app/ui/ImageView.h"

#include "app/core/ViewZoom.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Paints the picture and the rectangle in picture pixels; the mouse goes through it to the view.
class TImageCanvas : public QWidget {
public:
    // Mouse events pass through to the scroll area's viewport. The opaque-paint flag tells Qt the
    // canvas covers its whole exposed area, which paintEvent does by filling it first, so no
    // background is erased behind it.
    explicit TImageCanvas(TImageView& view) : QWidget(&view), FView(view) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    // Points at the view's FShown once UpdateCanvas has run, and is null before that.
    const QImage* Shown = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.fillRect(event->rect(), palette().window());
        // One picture pixel covers PixelScale() device pixels at 1:1 whatever the screen's ratio.
        const qreal unit = FView.PixelScale() / devicePixelRatioF();
        const qreal zoom = FView.Zoom();
        const qreal perPixel = unit * zoom; // logical pixels per picture pixel
        if (Shown != nullptr && !Shown->isNull()) {
            // Only the exposed picture pixels: a desktop at 8x is far larger than the screen.
            const QRectF exposed = QRectF(event->rect());
            // Example at perPixel 4, with the exposed area running from x 10 to 50: left =
            // floor(2.5) = 2 and right = ceil(12.5)+1 = 14, capped at the picture's width. The
            // extra pixel covers one only partly exposed at the edge.
            const int left = std::max(0, static_cast<int>(std::floor(exposed.left() / perPixel)));
            const int top = std::max(0, static_cast<int>(std::floor(exposed.top() / perPixel)));
            const int right =
                std::min(Shown->width(), static_cast<int>(std::ceil(exposed.right() / perPixel)) + 1);
            const int bottom =
                std::min(Shown->height(), static_cast<int>(std::ceil(exposed.bottom() / perPixel)) + 1);
            if (left < right && top < bottom) {
                const QRect source(left, top, right - left, bottom - top);
                // Source and target both start on whole picture pixels, so the part drawn lands
                // exactly where a draw of the full picture would put it.
                painter.drawImage(QRectF(left * perPixel, top * perPixel, source.width() * perPixel,
                                         source.height() * perPixel),
                                  *Shown, QRectF(source));
            }
        }
        if (!FView.MarkedPixels().empty() && Shown != nullptr) {
            painter.save();
            // With the painter scaled to picture pixels, the dimming and each marked pixel are
            // plain 1x1 rectangles in picture coordinates.
            painter.scale(perPixel, perPixel);
            // The picture dimmed, so that the marked pixels stand out whatever their colour.
            painter.fillRect(Shown->rect(), QColor(0, 0, 0, 160));
            for (const QPoint& p : FView.MarkedPixels())
                painter.fillRect(p.x(), p.y(), 1, 1, QColor(0xFF, 0, 0xFF));
            painter.restore();
        }
        const TSelectionRectangle& selection = FView.Selection();
        // Without a layer, or with one of zero or negative size, no border is drawn.
        if (!selection.HasLayer() || selection.Layer().Width <= 0 || selection.Layer().Height <= 0)
            return;
        // The border lies inside the marked pixels, one view unit wide: exactly on their outline at any
        // zoom, and at 1:1 on the outer picture pixels themselves.
        painter.scale(unit, unit);
        const TFloatRect& at = selection.PositionRect();
        const TSelectionLayer& layer = selection.Layer();
        // The painter now counts view units, so picture positions and sizes are multiplied by
        // zoom. Example at zoom 4: Left 10 and Width 5 give x 40 and w 20, so the left strip
        // covers 40..41 and the right strip covers 59..60.
        const qreal x = at.Left * zoom, y = at.Top * zoom;
        const qreal w = layer.Width * zoom, h = layer.Height * zoom;
        const QColor red(0xFF, 0, 0);
        painter.fillRect(QRectF(x, y, w, 1), red);
        painter.fillRect(QRectF(x, y + h - 1, w, 1), red);
        painter.fillRect(QRectF(x, y, 1, h), red);
        painter.fillRect(QRectF(x + w - 1, y, 1, h), red);
    }

private:
    TImageView& FView;
};

} // namespace

// scArrow returns elsewhere, as does any value outside the listed cases.
Qt::CursorShape SelectionCursorShape(TSelectionCursor cursor, Qt::CursorShape elsewhere) {
    switch (cursor) {
    case scSizeWE:
        return Qt::SizeHorCursor;
    case scSizeNS:
        return Qt::SizeVerCursor;
    case scSizeNWSE:
        return Qt::SizeFDiagCursor;
    case scSizeNESW:
        return Qt::SizeBDiagCursor;
    case scArrow:
        break;
    }
    return elsewhere;
}

// The canvas is created in the initialiser with the view as parent, then given to the scroll area.
// widgetResizable false keeps it at the size UpdateCanvas sets. Mouse tracking lets mouseMoveEvent
// set the cursor shape with no button held.
TImageView::TImageView(QWidget* parent) : QScrollArea(parent), FCanvas(new TImageCanvas(*this)) {
    setWidget(FCanvas);
    setWidgetResizable(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setBackgroundRole(QPalette::Window);
    // Around a picture smaller than the view: the window's own colour, not an edit's white.
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setMouseTracking(true);
}

int TImageView::PixelScaleFor(qreal devicePixelRatio) {
    // Example: a ratio of 1.5 gives 1, a ratio of 2 gives 2, and a ratio of 0.5 gives 1.
    return std::max(1, static_cast<int>(std::floor(devicePixelRatio)));
}

TViewGeometry TImageView::Geometry() const {
    // Scroll bar values are in logical pixels and are converted to view units. Example: a ratio of
    // 1.5 gives PixelScale 1, so a scroll value of 100 becomes an offset of -150.
    const qreal picturePerLogical = devicePixelRatioF() / PixelScale();
    TViewGeometry geometry;
    geometry.OffsetHorz = static_cast<float>(-horizontalScrollBar()->value() * picturePerLogical);
    geometry.OffsetVert = static_cast<float>(-verticalScrollBar()->value() * picturePerLogical);
    geometry.BitmapWidth = FBitmap.Width();
    geometry.BitmapHeight = FBitmap.Height();
    geometry.Zoom = FZoom;
    return geometry;
}

QPoint TImageView::ViewPointFor(const QPointF& viewportPoint, qreal devicePixelRatio) {
    // Flooring sends a point with a negative or fractional coordinate to the pixel it lies in, not
    // toward zero.
    const qreal picturePerLogical = devicePixelRatio / PixelScaleFor(devicePixelRatio);
    return {static_cast<int>(std::floor(viewportPoint.x() * picturePerLogical)),
            static_cast<int>(std::floor(viewportPoint.y() * picturePerLogical))};
}

void TImageView::SetBitmap(const TBitmap32& bitmap) {
    // Marks belong to the old picture, so they are dropped whenever the bitmap changes; SetImage
    // does the same.
    FMarked.clear();
    FBitmap.Assign(bitmap);
    UpdateCanvas();
}

QImage TImageView::Image() const {
    // An empty bitmap gives a null image. Otherwise each row is copied as width*4 bytes into a
    // picture of the same size.
    if (FBitmap.Empty())
        return {};
    QImage image(FBitmap.Width(), FBitmap.Height(), QImage::Format_ARGB32);
    for (int y = 0; y < FBitmap.Height(); ++y)
        std::memcpy(image.scanLine(y), FBitmap.ScanLine(y), static_cast<size_t>(FBitmap.Width()) * 4);
    return image;
}

void TImageView::SetImage(const QImage& image) {
    // Converting first makes every source format 4 bytes per pixel, matching the width*4 bytes
    // copied per row below.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    FMarked.clear();
    FBitmap.SetSizeForOverwrite(argb.width(), argb.height());
    for (int y = 0; y < FBitmap.Height(); ++y)
        std::memcpy(FBitmap.ScanLine(y), argb.constScanLine(y), static_cast<size_t>(FBitmap.Width()) * 4);
    UpdateCanvas();
}

void TImageView::UpdateCanvas() {
    // Drawn opaque, alpha ignored: a hint's transparent black shows as black behind its white text.
    FShown = Image().convertToFormat(QImage::Format_RGB32);
    auto* canvas = static_cast<TImageCanvas*>(FCanvas);
    canvas->Shown = &FShown;
    // In fit mode the zoom is recomputed here for the new bitmap, using the viewport's size in
    // view units.
    if (FFit)
        FZoom = FitViewZoom(FBitmap.Width(), FBitmap.Height(), viewport()->width() / Unit(),
                            viewport()->height() / Unit());
    const qreal logicalPerPicture = Unit() * FZoom;
    // Rounded up, less a rounding error's worth, so a fitted picture never brings scroll bars.
    canvas->resize(static_cast<int>(std::ceil(FBitmap.Width() * logicalPerPicture - 1e-3)),
                   static_cast<int>(std::ceil(FBitmap.Height() * logicalPerPicture - 1e-3)));
    FSelection.Scroll(Geometry());
    canvas->update();
}

void TImageView::SetZoom(float zoom, const QPointF* anchor) {
    // Any explicit zoom ends fit mode, and the zoom is clamped to the allowed range before it is
    // applied.
    FFit = false;
    ApplyZoom(std::clamp(zoom, MinViewZoom, MaxViewZoom),
              anchor != nullptr ? *anchor : QPointF(viewport()->rect().center()));
}

void TImageView::SetFit() {
    FFit = true;
    ApplyZoom(FitViewZoom(FBitmap.Width(), FBitmap.Height(), viewport()->width() / Unit(),
                          viewport()->height() / Unit()),
              QPointF(viewport()->rect().center()));
}

void TImageView::ApplyZoom(float zoom, QPointF anchor) {
    const float old = FZoom;
    const qreal unit = Unit();
    // Scroll values and the anchor are turned into view units for ScrollKeepingPoint and back into
    // logical pixels when set.
    const double scrollX =
        ScrollKeepingPoint(horizontalScrollBar()->value() / unit, anchor.x() / unit, old, zoom);
    const double scrollY =
        ScrollKeepingPoint(verticalScrollBar()->value() / unit, anchor.y() / unit, old, zoom);
    FZoom = zoom;
    UpdateCanvas();
    // These are set only after UpdateCanvas has resized the canvas, so the scroll bars' ranges
    // already fit the new size and don't clamp the new positions.
    horizontalScrollBar()->setValue(static_cast<int>(std::lround(scrollX * unit)));
    verticalScrollBar()->setValue(static_cast<int>(std::lround(scrollY * unit)));
    // Called again because setting the scroll bars has just moved the offsets the rectangle
    // depends on.
    FSelection.Scroll(Geometry());
    FCanvas->update();
    emit ZoomChanged();
}

void TImageView::wheelEvent(QWheelEvent* event) {
    if ((event->modifiers() & Qt::ControlModifier) == 0) {
        QScrollArea::wheelEvent(event);
        return;
    }
    // A notch is 120 units. Integer division drops smaller deltas, so they zoom by nothing but are
    // still accepted. Example: 240 gives two steps and -120 gives minus one.
    const int steps = event->angleDelta().y() / QWheelEvent::DefaultDeltasPerStep;
    if (steps != 0) {
        const QPointF at = event->position();
        SetZoom(StepViewZoom(FZoom, steps), &at);
    }
    event->accept();
}

void TImageView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    if (!FFit)
        return;
    const float fit = FitViewZoom(FBitmap.Width(), FBitmap.Height(), viewport()->width() / Unit(),
                                  viewport()->height() / Unit());
    if (fit != FZoom)
        ApplyZoom(fit, QPointF(viewport()->rect().center()));
}

void TImageView::DisplayHintNote(const QString& text) {
    const QFontMetrics metrics(font());
    // The image is one line high and as wide as the text, at least 1x1 so empty text still gives a
    // valid image.
    const QSize extent(std::max(1, metrics.horizontalAdvance(text)), std::max(1, metrics.height()));
    QImage note(extent, QImage::Format_ARGB32);
    note.fill(Qt::transparent);
    {
        QPainter painter(&note);
        painter.setFont(font());
        painter.setPen(Qt::white);
        painter.drawText(QRect(QPoint(0, 0), extent), Qt::AlignLeft | Qt::AlignTop, text);
    }
    SetImage(note);
}

void TImageView::MarkPixels(const std::vector<QPoint>& pixels) {
    FMarked = pixels;
    FCanvas->update();
}

void TImageView::RemoveSelection() {
    FSelection.Remove();
    FCanvas->update();
}

void TImageView::DrawStoredRegion(const TPictureRegion& region) {
    FSelection.DrawStoredRegion(region, Geometry());
    FCanvas->update();
}

void TImageView::mousePressEvent(QMouseEvent* event) {
    // Press, move and release all pass picture-pixel points and the current geometry to the
    // rectangle.
    const QPoint at = ViewPoint(event->position());
    FSelection.MouseDown(at.x(), at.y(), Geometry());
}

void TImageView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = ViewPoint(event->position());
    bool dragged = false;
    const TSelectionCursor cursor = FSelection.MouseMove(at.x(), at.y(), Geometry(), &dragged);
    // The cursor shape changes only while no button is down, so a drag keeps the shape it began
    // with.
    if (!FSelection.MouseIsDown())
        viewport()->setCursor(SelectionCursorShape(cursor, Qt::ArrowCursor));
    // The canvas repaints during a drag even when the rectangle reports no change.
    if (dragged || FSelection.MouseIsDown())
        FCanvas->update();
    if (dragged)
        emit SelectionDragged();
}

void TImageView::mouseReleaseEvent(QMouseEvent*) {
    FSelection.MouseUp();
}

bool TImageView::viewportEvent(QEvent* event) {
    // Leaving the viewport is reported to the rectangle, and the event still goes on to the scroll
    // area.
    if (event->type() == QEvent::Leave)
        FSelection.MouseLeave();
    return QScrollArea::viewportEvent(event);
}

void TImageView::scrollContentsBy(int dx, int dy) {
    QScrollArea::scrollContentsBy(dx, dy);
    // A scroll moves the view offsets, so the rectangle gets the new geometry and the canvas
    // repaints.
    FSelection.Scroll(Geometry());
    FCanvas->update();
}
