#include "app/ui/TitleBarWidth.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

int TitleBarWidth(const QWidget& window) {
    QString title = window.windowTitle();
    const QString application = QGuiApplication::applicationDisplayName();
    if (!title.endsWith(application))
        title += QStringLiteral(" \u2014 ") + application;
    QFont bold = window.font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    // An icon and three buttons of about a line each, and the space around them.
    const int width = metrics.horizontalAdvance(title) + 7 * metrics.height();
    const QScreen* screen = window.screen();
    return screen != nullptr ? std::min(width, screen->availableGeometry().width()) : width;
}
