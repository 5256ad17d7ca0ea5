// The zoom buttons of the picture views (fit, 1:1, 2x, 4x, 8x) and the zoom shown beside them; they act on
// one view at a time, the one the editor shows.
#pragma once

#include <QMetaObject>
#include <QWidget>

class QLabel;
class QToolButton;
class TImageView;

class TZoomBar : public QWidget {
    Q_OBJECT
public:
    explicit TZoomBar(QWidget* parent = nullptr);
    void Attach(TImageView* view);
    TImageView* View() const { return FView; }

    QToolButton* ButtonFit = nullptr;
    QToolButton* Button1x = nullptr;
    QToolButton* Button2x = nullptr;
    QToolButton* Button4x = nullptr;
    QToolButton* Button8x = nullptr;
    QLabel* LabelZoom = nullptr;

private:
    void ShowZoom();

    TImageView* FView = nullptr;
    QMetaObject::Connection FZoomChanged;
};
