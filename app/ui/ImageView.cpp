#include "app/ui/ImageView.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <cmath>
#include <cstring>

namespace {

// Paints the picture and the rectangle in picture pixels; the mouse goes through it to the view.
class TImageCanvas : public QWidget {
public:
    explicit TImageCanvas(TImageView& view) : QWidget(&view), FView(view) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    const QImage* Shown = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // One picture pixel covers PixelScale() device pixels whatever the screen's ratio.
        const qreal scale = FView.PixelScale() / devicePixelRatioF();
        painter.scale(scale, scale);
        if (Shown != nullptr && !Shown->isNull())
            painter.drawImage(QPoint(0, 0), *Shown);
        if (!FView.MarkedPixels().empty() && Shown != nullptr) {
            // The picture dimmed, so that the marked pixels stand out whatever their colour.
            painter.fillRect(Shown->rect(), QColor(0, 0, 0, 160));
            for (const QPoint& p : FView.MarkedPixels())
                painter.fillRect(p.x(), p.y(), 1, 1, QColor(0xFF, 0, 0xFF));
        }
        const TSelectionRectangle& selection = FView.Selection();
        if (!selection.HasLayer() || selection.Layer().Width <= 0 || selection.Layer().Height <= 0)
            return;
        const TViewGeometry geometry = FView.Geometry();
        const TSelectionLayer& layer = selection.Layer();
        const int x = static_cast<int>(std::trunc(layer.Location.Left - geometry.OffsetHorz));
        const int y = static_cast<int>(std::trunc(layer.Location.Top - geometry.OffsetVert));
        const QColor red(0xFF, 0, 0);
        painter.fillRect(x, y, layer.Width, 1, red);
        painter.fillRect(x, y + layer.Height - 1, layer.Width, 1, red);
        painter.fillRect(x, y, 1, layer.Height, red);
        painter.fillRect(x + layer.Width - 1, y, 1, layer.Height, red);
    }

private:
    TImageView& FView;
};

Qt::CursorShape QtCursor(TSelectionCursor cursor) {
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
    return Qt::ArrowCursor;
}

} // namespace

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
    return std::max(1, static_cast<int>(std::floor(devicePixelRatio)));
}

TViewGeometry TImageView::Geometry() const {
    const qreal picturePerLogical = devicePixelRatioF() / PixelScale();
    TViewGeometry geometry;
    geometry.OffsetHorz = static_cast<float>(-horizontalScrollBar()->value() * picturePerLogical);
    geometry.OffsetVert = static_cast<float>(-verticalScrollBar()->value() * picturePerLogical);
    geometry.BitmapWidth = FBitmap.Width();
    geometry.BitmapHeight = FBitmap.Height();
    return geometry;
}

QPoint TImageView::ViewPointFor(const QPointF& viewportPoint, qreal devicePixelRatio) {
    const qreal picturePerLogical = devicePixelRatio / PixelScaleFor(devicePixelRatio);
    return {static_cast<int>(std::floor(viewportPoint.x() * picturePerLogical)),
            static_cast<int>(std::floor(viewportPoint.y() * picturePerLogical))};
}

void TImageView::SetBitmap(const TBitmap32& bitmap) {
    FMarked.clear();
    FBitmap.Assign(bitmap);
    UpdateCanvas();
}

QImage TImageView::Image() const {
    if (FBitmap.Empty())
        return {};
    QImage image(FBitmap.Width(), FBitmap.Height(), QImage::Format_ARGB32);
    for (int y = 0; y < FBitmap.Height(); ++y)
        std::memcpy(image.scanLine(y), FBitmap.ScanLine(y), static_cast<size_t>(FBitmap.Width()) * 4);
    return image;
}

void TImageView::SetImage(const QImage& image) {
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
    const qreal logicalPerPicture = static_cast<qreal>(PixelScale()) / devicePixelRatioF();
    canvas->resize(static_cast<int>(std::ceil(FBitmap.Width() * logicalPerPicture)),
                   static_cast<int>(std::ceil(FBitmap.Height() * logicalPerPicture)));
    canvas->update();
}

void TImageView::DisplayHintNote(const QString& text) {
    const QFontMetrics metrics(font());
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
    const QPoint at = ViewPoint(event->position());
    FSelection.MouseDown(at.x(), at.y());
}

void TImageView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = ViewPoint(event->position());
    bool dragged = false;
    const TSelectionCursor cursor = FSelection.MouseMove(at.x(), at.y(), Geometry(), &dragged);
    if (!FSelection.MouseIsDown())
        viewport()->setCursor(QtCursor(cursor));
    if (dragged || FSelection.MouseIsDown())
        FCanvas->update();
    if (dragged)
        emit SelectionDragged();
}

void TImageView::mouseReleaseEvent(QMouseEvent*) {
    FSelection.MouseUp();
}

bool TImageView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Leave)
        FSelection.MouseLeave();
    return QScrollArea::viewportEvent(event);
}

void TImageView::scrollContentsBy(int dx, int dy) {
    QScrollArea::scrollContentsBy(dx, dy);
    FSelection.Scroll(Geometry());
    FCanvas->update();
}
