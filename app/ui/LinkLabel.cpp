/*
 * Makes a QLabel behave as a link. The constructor sets a hand cursor and blue text for the active
 * and inactive palette groups, and underlines the text at once for luAlways. The enter and leave
 * handlers switch the underline only for luWhileHovered, and a qualifying mouse release emits
 * Clicked.
 */
#include "app/ui/LinkLabel.h"

#include <QMouseEvent>

TLinkLabel::TLinkLabel(const QString& text, TUnderline underline, QWidget* parent)
    : QLabel(text, parent), FUnderline(underline) {
    setCursor(Qt::PointingHandCursor);
    // Blue only while enabled: a disabled link greys out like the text around it.
    QPalette colours = palette();
    colours.setColor(QPalette::Active, QPalette::WindowText, Qt::blue);
    colours.setColor(QPalette::Inactive, QPalette::WindowText, Qt::blue);
    setPalette(colours);
    SetUnderlined(FUnderline == luAlways);
}

void TLinkLabel::SetUnderlined(bool underlined) {
    QFont shown = font();
    shown.setUnderline(underlined);
    setFont(shown);
}

void TLinkLabel::enterEvent(QEnterEvent* event) {
    if (FUnderline == luWhileHovered)
        SetUnderlined(true);
    QLabel::enterEvent(event);
}

void TLinkLabel::leaveEvent(QEvent* event) {
    if (FUnderline == luWhileHovered)
        SetUnderlined(false);
    QLabel::leaveEvent(event);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // A left release while enabled counts only inside the label, so a press dragged off the label
    // before release is no click.
    if (event->button() == Qt::LeftButton && isEnabled() && rect().contains(event->position().toPoint()))
        emit Clicked();
}
