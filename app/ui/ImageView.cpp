#include "app/ui/ImageView.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

TImageView::TImageView(QWidget* parent) : QScrollArea(parent), FCanvas(new QLabel(this)) {
    FCanvas->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWidget(FCanvas);
    setWidgetResizable(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setBackgroundRole(QPalette::Window);
}

void TImageView::SetImage(const QImage& image) {
    FImage = image;
    // Drawn opaque, alpha ignored: a hint's transparent black shows as black behind its white text.
    FCanvas->setPixmap(QPixmap::fromImage(
        image.isNull() ? image
                       : image.convertToFormat(QImage::Format_ARGB32).convertToFormat(QImage::Format_RGB32),
        Qt::NoFormatConversion));
    FCanvas->adjustSize();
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
