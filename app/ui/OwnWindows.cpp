#include "app/ui/OwnWindows.h"

#include "app/capture/ScreenCapture.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <functional>

namespace {

TCaptureBackend Backend() {
    return ChooseCaptureBackend(TCaptureEnvironment::FromProcess()).Backend;
}

bool OnAScreen() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// Embedded in the tray host: hiding it would take it out of the tray.
bool TrayIcon(const QWidget& widget) {
    return widget.inherits("QSystemTrayIconSys") ||
           widget.objectName() == QLatin1String("QSystemTrayIconSys");
}

// Runs the event loop (without user input, which would reach hidden windows) until done or the time is up.
void WaitUntil(const std::function<bool()>& done, int milliseconds) {
    if (done())
        return;
    const QDeadlineTimer deadline(milliseconds);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired())
            loop.quit();
    });
    poll.start(10);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

bool OwnWindowsInCapture() {
    const TCaptureBackend backend = Backend();
    return OnAScreen() && (backend == TCaptureBackend::cbX11 || backend == TCaptureBackend::cbPortal);
}

TQtOwnWindows::TQtOwnWindows()
    : FKnown(QGuiApplication::platformName() == QLatin1String("xcb") && Backend() == TCaptureBackend::cbX11) {
    if (FKnown)
        FStacking = std::make_unique<TX11Stacking>();
}

TOwnWindowRects TQtOwnWindows::VisibleRects() const {
    TOwnWindowRects rects;
    if (!FKnown)
        return rects;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible() || (window->windowStates() & Qt::WindowMinimized) != 0)
            continue;
        const QScreen* screen = window->screen();
        if (screen == nullptr)
            continue;
        const QMargins frame = window->frameMargins();
        // Through mapToGlobal, as a window embedded in another program's (the tray icon) knows its place
        // only from the X server.
        const QPoint inside = window->mapToGlobal(QPoint(0, 0));
        const QRect monitor = screen->geometry();
        const TOwnWindowRect rect = WindowToCapturePixels(
            inside.x() - frame.left(), inside.y() - frame.top(),
            window->width() + frame.left() + frame.right(), window->height() + frame.top() + frame.bottom(),
            {monitor.x(), monitor.y(), monitor.width(), monitor.height(), screen->devicePixelRatio()});
        // The X server's root pixels are the capture's.
        TOwnWindowRects covers;
        for (const TX11Rect& above : FStacking->Above(static_cast<uint32_t>(window->winId())))
            covers.push_back({above.Left, above.Top, above.Width, above.Height});
        for (const TOwnWindowRect& piece : SubtractRects(rect, covers))
            rects.push_back(piece);
    }
    return rects;
}

TOwnWindowsHidden::TOwnWindowsHidden() {
    if (!OwnWindowsInCapture())
        return;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || widget->isMinimized() || widget->isModal() || TrayIcon(*widget))
            continue;
        widget->hide();
        FHidden.append(widget);
    }
    if (FHidden.isEmpty())
        return;
    // Gone from the screen once the window system says so; then the programs beneath (and a compositor)
    // get their time to draw what the windows covered. Neither can be asked when it is done.
    WaitUntil(
        [this] {
            return std::none_of(FHidden.begin(), FHidden.end(), [](const QPointer<QWidget>& widget) {
                return widget && widget->windowHandle() != nullptr && widget->windowHandle()->isExposed();
            });
        },
        1000);
    WaitUntil([] { return false; }, RepaintMilliseconds);
}

TOwnWindowsHidden::~TOwnWindowsHidden() {
    for (const QPointer<QWidget>& widget : FHidden) {
        // Menus, tool tips, balloons and the splash belong to their moment: they stay closed (a splash
        // shown again would even run the event loop before its own show is over).
        if (!widget)
            continue;
        const Qt::WindowType type = widget->windowType();
        if (type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen)
            widget->show();
    }
}
