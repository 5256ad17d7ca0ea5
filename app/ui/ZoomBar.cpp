/*
 * Builds a row holding the zoom label and five checkable buttons that pass their clicks to the
 * attached TImageView. The view's zoom flows back through ShowZoom, which runs on each
 * ZoomChanged. Attach swaps the view together with its single connection. With no view attached,
 * clicks do nothing and the bar shows 100% with only 1:1 checked.
 */
#include "app/ui/ZoomBar.h"

#include "app/ui/ImageView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include <cmath>

namespace {

QToolButton* MakeZoomButton(const QString& caption, const QString& tip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(caption);
    button->setToolTip(tip);
    button->setCheckable(true);
    button->setAutoRaise(true);
    return button;
}

} // namespace

TZoomBar::TZoomBar(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ButtonFit = MakeZoomButton(QStringLiteral("Fit"), QStringLiteral("Show the whole picture"), this);
    Button1x =
        MakeZoomButton(QStringLiteral("1:1"), QStringLiteral("One picture pixel per screen pixel"), this);
    Button2x =
        MakeZoomButton(QStringLiteral("2x"), QStringLiteral("Zoom 2x (Ctrl+wheel zooms at the mouse)"), this);
    Button4x =
        MakeZoomButton(QStringLiteral("4x"), QStringLiteral("Zoom 4x (Ctrl+wheel zooms at the mouse)"), this);
    Button8x =
        MakeZoomButton(QStringLiteral("8x"), QStringLiteral("Zoom 8x (Ctrl+wheel zooms at the mouse)"), this);
    LabelZoom = new QLabel(this);
    // The width of " 1600% " keeps the label, and so the row, from changing width as shorter
    // percentages are shown.
    LabelZoom->setMinimumWidth(LabelZoom->fontMetrics().horizontalAdvance(QStringLiteral(" 1600% ")));
    LabelZoom->setAlignment(Qt::AlignCenter);
    layout->addWidget(LabelZoom);
    for (QToolButton* button : {ButtonFit, Button1x, Button2x, Button4x, Button8x})
        layout->addWidget(button);
    connect(ButtonFit, &QToolButton::clicked, this, [this] {
        if (FView != nullptr)
            FView->SetFit();
    });
    const struct {
        QToolButton* Button;
        float Zoom;
    } fixed[] = {{Button1x, 1}, {Button2x, 2}, {Button4x, 4}, {Button8x, 8}};
    for (const auto& f : fixed)
        connect(f.Button, &QToolButton::clicked, this, [this, zoom = f.Zoom] {
            if (FView != nullptr)
                FView->SetZoom(zoom);
        });
    ShowZoom();
}

void TZoomBar::Attach(TImageView* view) {
    // Dropping the old connection first keeps the previous view's zoom changes from updating the
    // bar.
    disconnect(FZoomChanged);
    FView = view;
    if (view != nullptr)
        FZoomChanged = connect(view, &TImageView::ZoomChanged, this, &TZoomBar::ShowZoom);
    ShowZoom();
}

void TZoomBar::ShowZoom() {
    const float zoom = FView != nullptr ? FView->Zoom() : 1;
    const bool fit = FView != nullptr && FView->Fit();
    ButtonFit->setChecked(fit);
    // The zoom is compared exactly, so a zoom of 1.5 checks no button; the label then shows 150%,
    // from lround(1.5 * 100).
    Button1x->setChecked(!fit && zoom == 1);
    Button2x->setChecked(!fit && zoom == 2);
    Button4x->setChecked(!fit && zoom == 4);
    Button8x->setChecked(!fit && zoom == 8);
    LabelZoom->setText(QStringLiteral("%1%").arg(std::lround(zoom * 100)));
}
