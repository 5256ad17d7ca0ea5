/*
 * Paints the program's icons from shapes at any size instead of loading image files.
 * LoadAppIconImage finds a name in a table and draws that entry on a transparent square.
 * LoadIconToImageList renders at 48, copies the pixels into a TBitmap32, resamples them with
 * Lanczos to the asked size and appends the result as a QIcon.
 */
#include "app/ui/AppIcons.h"

#include "app/core/LanczosResample.h"

#include <QPainter>
#include <QPainterPath>

#include <cstring>

namespace {

// Every drawer takes s as the square's side and places its points as fractions of it, so one shape
// serves every size.
void DrawCheck(QPainter& p, double s) {
    QPen pen(QColor(0x2e, 0x9d, 0x3a), s * 0.14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.drawPolyline(
        QPolygonF{QPointF(s * 0.18, s * 0.52), QPointF(s * 0.42, s * 0.76), QPointF(s * 0.84, s * 0.26)});
}

void DrawCross(QPainter& p, double s) {
    p.setPen(QPen(QColor(0xd0, 0x30, 0x30), s * 0.14, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.24, s * 0.24), QPointF(s * 0.76, s * 0.76));
    p.drawLine(QPointF(s * 0.76, s * 0.24), QPointF(s * 0.24, s * 0.76));
}

void DrawWarning(QPainter& p, double s) {
    QPainterPath triangle;
    triangle.moveTo(s * 0.5, s * 0.08);
    triangle.lineTo(s * 0.94, s * 0.88);
    triangle.lineTo(s * 0.06, s * 0.88);
    triangle.closeSubpath();
    p.setPen(QPen(QColor(0x80, 0x60, 0x00), s * 0.04, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(0xf5, 0xc2, 0x11));
    p.drawPath(triangle);
    p.setPen(QPen(Qt::black, s * 0.1, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.5, s * 0.36), QPointF(s * 0.5, s * 0.6));
    p.drawPoint(QPointF(s * 0.5, s * 0.75));
}

// A filled circle with a white horizontal bar. plus adds the vertical bar.
void DrawSign(QPainter& p, double s, const QColor& colour, bool plus) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88));
    p.setPen(QPen(Qt::white, s * 0.13, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.28, s * 0.5), QPointF(s * 0.72, s * 0.5));
    if (plus)
        p.drawLine(QPointF(s * 0.5, s * 0.28), QPointF(s * 0.5, s * 0.72));
}

// An eye: the detector's tray picture, its pupil coloured by state.
void DrawEye(QPainter& p, double s, const QColor& pupil) {
    QPainterPath eye;
    eye.moveTo(s * 0.04, s * 0.5);
    eye.quadTo(s * 0.5, s * 0.02, s * 0.96, s * 0.5);
    eye.quadTo(s * 0.5, s * 0.98, s * 0.04, s * 0.5);
    p.setPen(QPen(QColor(0x20, 0x20, 0x30), s * 0.06));
    p.setBrush(Qt::white);
    p.drawPath(eye);
    p.setPen(Qt::NoPen);
    p.setBrush(pupil);
    p.drawEllipse(QPointF(s * 0.5, s * 0.5), s * 0.2, s * 0.2);
}

} // namespace

QImage LoadAppIconImage(const QString& name, int size) {
    using TDraw = void (*)(QPainter&, double);
    struct TEntry {
        const char* Name;
        TDraw Draw;
    };
    // Lambdas without captures convert to plain function pointers, which lets the table be
    // constexpr.
    static constexpr TEntry Entries[] = {
        {"04CHECK", DrawCheck},
        {"05X", DrawCross},
        {"06WARNING", DrawWarning},
        {"06ADD", [](QPainter& p, double s) { DrawSign(p, s, QColor(0x2e, 0x9d, 0x3a), true); }},
        {"07REMOVE", [](QPainter& p, double s) { DrawSign(p, s, QColor(0xd0, 0x30, 0x30), false); }},
        {"01TRAYICONDEFAULT", [](QPainter& p, double s) { DrawEye(p, s, QColor(0x30, 0x50, 0xc0)); }},
        {"03TRAYICONNOTIFICATION", [](QPainter& p, double s) { DrawEye(p, s, QColor(0xe0, 0x30, 0x30)); }},
        {"08TRAYICONON", [](QPainter& p, double s) { DrawEye(p, s, QColor(0x20, 0xb0, 0x40)); }},
    };
    for (const TEntry& entry : Entries) {
        // The comparison is exact and case-sensitive. An unknown name falls through to a null
        // QImage.
        if (name != QLatin1String(entry.Name))
            continue;
        // Filled transparent so only the drawn shape is opaque. Antialiasing smooths the edges.
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        entry.Draw(painter, size);
        return image;
    }
    return {};
}

void LoadIconToImageList(const QString& name, QList<QIcon>& list, int width, int height) {
    // Always drawn at 48 pixels, then resampled, whatever size is asked for.
    const QImage source = LoadAppIconImage(name, 48);
    // An unknown name or a size that is not positive appends nothing, so the list does not grow.
    if (source.isNull() || width <= 0 || height <= 0)
        return;
    // Converted from premultiplied to plain ARGB32 before the raw rows are copied.
    const QImage straight = source.convertToFormat(QImage::Format_ARGB32);
    TBitmap32 picture;
    picture.SetSizeForOverwrite(straight.width(), straight.height());
    for (int y = 0; y < straight.height(); ++y)
        std::memcpy(picture.ScanLine(y), straight.constScanLine(y),
                    static_cast<size_t>(straight.width()) * 4);
    TBitmap32 resampled;
    // A failed resample appends nothing.
    if (!ResampleLanczos(picture, resampled, width, height))
        return;
    QImage icon(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        std::memcpy(icon.scanLine(y), resampled.ScanLine(y), static_cast<size_t>(width) * 4);
    // Appended at the end, so an icon's index depends on the order of the calls.
    list.append(QIcon(QPixmap::fromImage(icon)));
}
