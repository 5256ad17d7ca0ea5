// A picture view: the bitmap at scale 1, nearest-neighbour, scroll bars when it is larger than the view.
#pragma once

#include <QImage>
#include <QScrollArea>

class QLabel;

class TImageView : public QScrollArea {
    Q_OBJECT
public:
    explicit TImageView(QWidget* parent = nullptr);

    const QImage& Image() const { return FImage; }
    void SetImage(const QImage& image);
    // Replaces the bitmap by one line of white text on transparent black, sized to the text.
    void DisplayHintNote(const QString& text);

private:
    QImage FImage;
    QLabel* FCanvas;
};
