/*
 * Holds the program-wide scaling value in dots per inch, with 96 meaning unscaled, and applies a
 * value to dialogs. StartupScaling turns a configured value into one relative to the primary
 * screen's logical dots per inch. ScaleForm first lowers a value with FitScaleToMonitor so the
 * window fits the monitor under the cursor. It then scales the dialog's font, gives edits and
 * combo boxes that font unbolded, resizes the dialog and centres it on that monitor.
 */
#include "app/ui/FormScaling.h"

#include "app/core/FitScaleValue.h"

#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

int GProgramScaling = 96;

// Falls back to the primary screen when the cursor lies on no screen; callers still check for
// null.
QScreen* ScreenUnderCursor() {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

} // namespace

int ProgramScaling() {
    return GProgramScaling;
}

void SetProgramScaling(int value) {
    GProgramScaling = value;
}

int FitScaleToMonitor(const QWidget* window, int value) {
    const QScreen* screen = ScreenUnderCursor();
    if (screen == nullptr)
        return value;
    // A hidden window has no laid-out size yet, so its size hint stands in for it.
    const QSize size = window->isVisible() ? window->size() : window->sizeHint();
    const QRect monitor = screen->geometry();
    return FitScaleValue(size.width(), size.height(), monitor.width(), monitor.height(), value);
}

void ScaleWindowFont(QWidget* window, int value) {
    QFont font = window->font();
    // A point-sized font is scaled in points. A pixel-sized one is scaled in whole pixels, at
    // least 1: 12 px at value 144 gives 12*144/96 = 18.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * value / 96.0);
    else
        font.setPixelSize(std::max(1, font.pixelSize() * value / 96));
    window->setFont(font);
}

int StartupScaling(int configured) {
    // Qt already draws for the screen's logical dots per inch: the program's value is what comes on top.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal logical =
        screen != nullptr ? std::min(screen->logicalDotsPerInchX(), screen->logicalDotsPerInchY()) : 96.0;
    if (configured <= 0 || logical <= 0)
        return 96;
    // Example: configured 144 on a screen at logical 120 gives lround(144*96/120) = lround(115.2)
    // = 115.
    return std::max(1, static_cast<int>(std::lround(configured * 96.0 / logical)));
}

void ScaleForm(QWidget* form, int value) {
    // 96 or a non-positive value leaves the form untouched, with no font, size or position change.
    if (value == 96 || value <= 0)
        return;
    value = FitScaleToMonitor(form, value);
    if (value <= 0)
        return;
    ScaleWindowFont(form, value);
    QFont editFont = form->font();
    editFont.setBold(false);
    for (QLineEdit* edit : form->findChildren<QLineEdit*>())
        edit->setFont(editFont);
    for (QComboBox* combo : form->findChildren<QComboBox*>())
        combo->setFont(editFont);
    // Fixed-size dialogs take their new size from the scaled layout.
    form->adjustSize();
    // Equal minimum and maximum sizes mark a fixed-size dialog. Its fixed size is reset to the
    // scaled hint, or it would keep its unscaled size.
    if (form->minimumSize() == form->maximumSize())
        form->setFixedSize(form->sizeHint());
    // The frame geometry includes the window's decorations, so the whole window is centred on the
    // cursor's monitor.
    if (const QScreen* screen = ScreenUnderCursor(); screen != nullptr) {
        QRect frame = form->frameGeometry();
        frame.moveCenter(screen->geometry().center());
        form->move(frame.topLeft());
    }
}
