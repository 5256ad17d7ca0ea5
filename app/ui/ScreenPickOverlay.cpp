/*
 * Freezes the desktop for choosing a rectangle. PickOnFrozenScreen opens one frameless, top-most
 * TPickWindow per monitor, each drawing its monitor's part of the captured picture, then runs a
 * local event loop until the pick is accepted or cancelled. A TPickSession shared by all windows
 * holds the selection state (TScreenPick), a QImage reading the capture's pixels in place, the
 * loupe's window and the help panel. Mouse and key events from any window are turned into capture
 * pixels and passed to the pick, then Changed moves the panel aside, publishes the marked
 * rectangle and repaints every window.
 */
#include "app/ui/ScreenPickOverlay.h"

#include "app/ui/ImageView.h"
#include "app/ui/ScreenGeometry.h"

#include <QCheckBox>
#include <QCursor>
#include <QEventLoop>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int LoupeRadius = 10; // capture pixels on each side of the one under the mouse
// Each capture pixel in the loupe is drawn LoupeZoom logical pixels square, so its inner side is
// (2 × 10 + 1) × 8 = 168.
constexpr int LoupeZoom = 8;
constexpr int LoupeGap = 24;
// Black at alpha 110 of 255, laid over everything but the picked pixels.
const QColor Veil(0, 0, 0, 110);
const QColor Outline(0xFF, 0x30, 0x30);

class TPickWindow;

// What every window of one pick shares.
class TPickSession {
public:
    // The QImage wraps desktop.Pixels with Width × 4 bytes per line and copies nothing, so desktop
    // must outlive the session; in PickOnFrozenScreen it is the caller's argument.
    TPickSession(const TCapturedScreen& desktop, bool watchAround)
        : Pick(desktop.Width, desktop.Height),
          Image(reinterpret_cast<const uchar*>(desktop.Pixels.data()), desktop.Width, desktop.Height,
                desktop.Width * 4, QImage::Format_RGB32) {
        Pick.WatchAround = watchAround;
    }
    void Changed();
    void Key(QKeyEvent& event);
    // Ends the loop with 1 only when the pick has something to accept; otherwise Enter or a double
    // click leaves the loop running.
    void Accept() {
        if (Pick.CanAccept())
            Loop.exit(1);
    }
    void Cancel() { Loop.exit(0); }

    TScreenPick Pick;
    QImage Image; // over the capture's pixels
    // Declared after Pick and Image, so the windows, and the panels and slots they own, are
    // destroyed before what they use.
    std::vector<std::unique_ptr<TPickWindow>> Windows;
    TPickWindow* MouseWindow = nullptr; // the one showing the loupe
    QEventLoop Loop;
    QPointer<QFrame> Panel;
    QPointer<QCheckBox> WatchBox;
};

class TPickWindow : public QWidget {
public:
    // Mouse tracking sends moves without a button held, so the loupe follows; StrongFocus lets the
    // window take keys; WA_OpaquePaintEvent means Qt erases no background before paintEvent.
    TPickWindow(TPickSession& session, const TPictureRegion& capture)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
          FSession(session), FCapture(capture) {
        setObjectName(QLatin1String(ScreenPickWindowName));
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(true);
        setCursor(Qt::CrossCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

    // Capture pixels per logical pixel of this window.
    double ScaleX() const { return width() > 0 ? static_cast<double>(FCapture.Width) / width() : 1.0; }
    double ScaleY() const { return height() > 0 ? static_cast<double>(FCapture.Height) / height() : 1.0; }
    // A point of this window (also outside it, while a drag that began here goes on) in capture pixels.
    QPoint ToCapture(QPointF local) const {
        // Example: a 3840-wide region in a 1920-wide window gives ScaleX 2.0, so local x 100.4
        // becomes Left + lround(200.8) = Left + 201.
        return {FCapture.Left + static_cast<int>(std::lround(local.x() * ScaleX())),
                FCapture.Top + static_cast<int>(std::lround(local.y() * ScaleY()))};
    }
    // The inverse of ToCapture without rounding, so edges can fall between logical pixels on a
    // scaled monitor.
    QRectF FromCapture(const TPictureRegion& region) const {
        return {(region.Left - FCapture.Left) / ScaleX(), (region.Top - FCapture.Top) / ScaleY(),
                region.Width / ScaleX(), region.Height / ScaleY()};
    }
    // Half-open: the region's right and bottom edges belong to the next monitor.
    bool Contains(int32_t x, int32_t y) const {
        return x >= FCapture.Left && y >= FCapture.Top && x < FCapture.Left + FCapture.Width &&
               y < FCapture.Top + FCapture.Height;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Nearest-neighbour scaling keeps each capture pixel a sharp block, here and in the loupe.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // Nothing is erased beforehand, so the window starts from black.
        painter.fillRect(rect(), Qt::black);
        // This window's region of the capture is stretched over the whole window, whatever the
        // scale.
        painter.drawImage(QRectF(rect()), FSession.Image,
                          QRectF(FCapture.Left, FCapture.Top, FCapture.Width, FCapture.Height));
        // Dimmed but for the picked pixels, which show exactly as they are.
        const TScreenPick& pick = FSession.Pick;
        QRegion veil(rect());
        QRectF picked;
        if (pick.Selection().HasLayer()) {
            picked = FromCapture(pick.Picked());
            // toAlignedRect takes every logical pixel the rectangle touches, so partly covered
            // pixels on a scaled monitor stay undimmed.
            veil -= picked.toAlignedRect();
        }
        painter.setClipRegion(veil);
        painter.fillRect(rect(), Veil);
        painter.setClipping(false);
        // Only the monitors the rectangle is on show it and its size.
        if (pick.Selection().HasLayer() && picked.isValid() && picked.intersects(QRectF(rect()))) {
            // Around the rectangle, never over its pixels.
            painter.setPen(QPen(Outline, 1));
            // A 1-pixel pen's rectangle reaches one pixel past the right and bottom edges; moving
            // only the top left out by one puts all four lines just outside the picked area.
            painter.drawRect(picked.adjusted(-1, -1, 0, 0));
            const TPictureRegion region = pick.Picked();
            DrawLabel(painter, QStringLiteral("%1 x %2").arg(region.Width).arg(region.Height),
                      picked.topLeft() + QPointF(0, -4), true);
        }
        // Only the window named MouseWindow draws the loupe.
        if (FSession.MouseWindow == this)
            DrawLoupe(painter);
    }

    void mousePressEvent(QMouseEvent* event) override {
        // A right click cancels the whole pick, whatever is marked.
        if (event->button() == Qt::RightButton) {
            FSession.Cancel();
            return;
        }
        const QPoint at = ToCapture(event->position());
        // The pressed window takes the loupe at once, before any move.
        FSession.MouseWindow = this;
        FSession.Pick.MousePress(at.x(), at.y());
        FSession.Changed();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        const QPoint at = ToCapture(event->position());
        const TSelectionCursor cursor = FSession.Pick.MouseMove(at.x(), at.y());
        // While a button is down the cursor keeps the shape it had at the press.
        if (!FSession.Pick.Selection().MouseIsDown())
            setCursor(SelectionCursorShape(cursor, Qt::CrossCursor));
        // The loupe follows the mouse onto the monitor it is on.
        TPickWindow* shown = this;
        // During a drag Qt keeps sending moves to the window where it began; the search finds the
        // monitor the point lies on, else keeps this window.
        for (const std::unique_ptr<TPickWindow>& window : FSession.Windows)
            if (window->Contains(at.x(), at.y()))
                shown = window.get();
        FSession.MouseWindow = shown;
        FSession.Changed();
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        FSession.Pick.MouseRelease();
        FSession.Changed();
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            FSession.Accept();
    }
    void keyPressEvent(QKeyEvent* event) override { FSession.Key(*event); }
    // Closing any one overlay window, however it happens, cancels the pick.
    void closeEvent(QCloseEvent*) override { FSession.Cancel(); }

private:
    void DrawLabel(QPainter& painter, const QString& text, QPointF at, bool above) const {
        const QFontMetrics metrics(font());
        // The box is the text's width plus 8 by its height plus 4; with above true its bottom sits
        // at at. Only the top and the right edge are kept inside the window.
        QRectF box(0, 0, metrics.horizontalAdvance(text) + 8, metrics.height() + 4);
        box.moveTopLeft(above ? at - QPointF(0, box.height()) : at);
        if (box.top() < 0)
            box.moveTop(0);
        if (box.right() > width())
            box.moveRight(width());
        painter.fillRect(box, QColor(0, 0, 0, 200));
        painter.setPen(Qt::white);
        painter.drawText(box, Qt::AlignCenter, text);
    }

    void DrawLoupe(QPainter& painter) const {
        const TScreenPick& pick = FSession.Pick;
        // 21 × 21 capture pixels at 8 logical pixels each make 168; the frame adds a 1-pixel
        // border per side, 170.
        const int side = (2 * LoupeRadius + 1) * LoupeZoom;
        const QFontMetrics metrics(font());
        const int caption = metrics.height() + 4;
        // The mouse in this window's logical pixels, the inverse of ToCapture.
        const QPointF mouse((pick.MouseX() - FCapture.Left) / ScaleX(),
                            (pick.MouseY() - FCapture.Top) / ScaleY());
        // PlaceLoupe gets the frame plus the caption beneath it, so both are placed together
        // within the window.
        const TLoupePlace place = PlaceLoupe(static_cast<int32_t>(mouse.x()), static_cast<int32_t>(mouse.y()),
                                             side + 2, side + 2 + caption, width(), height(), LoupeGap);
        const QRect frame(place.Left, place.Top, side + 2, side + 2);
        const QRect inside = frame.adjusted(1, 1, -1, -1);
        painter.fillRect(inside, Qt::black);
        // The capture's pixels around the mouse, each LoupeZoom logical pixels wide; outside it stays black.
        const QRect source(pick.MouseX() - LoupeRadius, pick.MouseY() - LoupeRadius, 2 * LoupeRadius + 1,
                           2 * LoupeRadius + 1);
        // Near the picture's edge only the existing part is drawn, offset so each pixel keeps its
        // cell: with the mouse at x = 3 the source starts at -7, and column 0 lands 7 × 8 = 56
        // pixels into the loupe.
        const QRect there = source.intersected(FSession.Image.rect());
        if (!there.isEmpty())
            painter.drawImage(QRect(inside.left() + (there.left() - source.left()) * LoupeZoom,
                                    inside.top() + (there.top() - source.top()) * LoupeZoom,
                                    there.width() * LoupeZoom, there.height() * LoupeZoom),
                              FSession.Image, there);
        painter.setPen(QPen(Qt::white, 1));
        // Shrinking by one keeps the 1-pixel outline on the frame's own outermost pixels.
        painter.drawRect(frame.adjusted(0, 0, -1, -1));
        // The pixel under the mouse.
        const QRect centre(inside.left() + LoupeRadius * LoupeZoom, inside.top() + LoupeRadius * LoupeZoom,
                           LoupeZoom, LoupeZoom);
        painter.setPen(QPen(Qt::black, 1));
        // Two rings, black just outside the 8 × 8 cell and white one pixel further out, so the
        // mark shows on light and dark pixels alike.
        painter.drawRect(centre.adjusted(-1, -1, 0, 0));
        painter.setPen(QPen(Qt::white, 1));
        painter.drawRect(centre.adjusted(-2, -2, 1, 1));
        // The mouse position in capture pixels, followed by the rectangle's size once there is
        // one.
        QString text = QStringLiteral("%1, %2").arg(pick.MouseX()).arg(pick.MouseY());
        if (pick.Selection().HasLayer()) {
            const TPictureRegion region = pick.Picked();
            text += QStringLiteral("   %1 x %2").arg(region.Width).arg(region.Height);
        }
        // The caption spans the loupe's width directly under the frame, inside the height
        // PlaceLoupe was given.
        const QRect label(frame.left(), frame.bottom() + 1, frame.width(), caption);
        painter.fillRect(label, QColor(0, 0, 0, 200));
        painter.setPen(Qt::white);
        painter.drawText(label, Qt::AlignCenter, text);
    }

    TPickSession& FSession;
    TPictureRegion FCapture;
};

void TPickSession::Changed() {
    // The help panel gives way to the mouse and the rectangle.
    if (Panel) {
        // The panel's parent is the window MakePanel received, always a TPickWindow.
        auto* window = static_cast<TPickWindow*>(Panel->parentWidget());
        QRectF busy;
        if (Pick.Selection().HasLayer())
            busy = window->FromCapture(Pick.Picked());
        const QRect mouseAt = window->FromCapture({Pick.MouseX(), Pick.MouseY(), 1, 1}).toAlignedRect();
        // The mouse counts within 20 pixels of the panel, the rectangle only when it overlaps;
        // with no rectangle, busy stays empty and intersects nothing.
        const bool inTheWay = Panel->geometry().adjusted(-20, -20, 20, 20).intersects(mouseAt) ||
                              Panel->geometry().intersects(busy.toAlignedRect());
        if (inTheWay) {
            // Jumps to the other end: from the top half to 12 above the bottom, else 12 below the
            // top. Example: height 1080 and a 100-high panel at y 12 moves to y 968.
            const int top = Panel->y() < window->height() / 2 ? window->height() - Panel->height() - 12 : 12;
            Panel->move(Panel->x(), top);
        }
    }
    // What is marked, readable from outside (the rectangle in capture pixels, empty when none).
    const TPictureRegion picked = Pick.CanAccept() ? Pick.Picked() : TPictureRegion{};
    for (const std::unique_ptr<TPickWindow>& window : Windows) {
        // Every window carries the same rectangle and is repainted, since the outline and loupe
        // may change on any monitor.
        window->setProperty(PickedRegionProperty,
                            QRect(picked.Left, picked.Top, picked.Width, picked.Height));
        window->update();
    }
}

void TPickSession::Key(QKeyEvent& event) {
    const bool shift = (event.modifiers() & Qt::ShiftModifier) != 0;
    const bool control = (event.modifiers() & Qt::ControlModifier) != 0;
    switch (event.key()) {
    case Qt::Key_Escape:
        Cancel();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Accept();
        return;
    case Qt::Key_A:
        // Toggling the box sets Pick.WatchAround through its toggled slot, so no Changed is
        // needed.
        if (WatchBox)
            WatchBox->toggle();
        return;
    case Qt::Key_Left:
        Pick.ArrowKey(paLeft, shift, control);
        break;
    case Qt::Key_Right:
        Pick.ArrowKey(paRight, shift, control);
        break;
    case Qt::Key_Up:
        Pick.ArrowKey(paUp, shift, control);
        break;
    case Qt::Key_Down:
        Pick.ArrowKey(paDown, shift, control);
        break;
    // Other keys leave the pick untouched and cause no repaint.
    default:
        return;
    }
    Changed();
}

QFrame* MakePanel(TPickSession& session, QWidget* window) {
    // A child of the window, so it is drawn over it and destroyed with it.
    auto* panel = new QFrame(window);
    panel->setAutoFillBackground(true);
    panel->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(panel);
    auto* help = new QLabel(
        QStringLiteral("Drag a rectangle over the pixels to search for. Arrow keys move its right and bottom "
                       "edges by one pixel, with Shift its left and top edges, with Ctrl the whole "
                       "rectangle.\nEnter or a double click takes it; Escape cancels."),
        panel);
    help->setWordWrap(true);
    layout->addWidget(help);
    auto* watch = new QCheckBox(QStringLiteral("Also watch only around here (A)"), panel);
    // NoFocus keeps keyboard focus on the overlay window, so keys still reach TPickSession::Key.
    watch->setFocusPolicy(Qt::NoFocus);
    watch->setChecked(session.Pick.WatchAround);
    QObject::connect(watch, &QCheckBox::toggled, panel,
                     [&session](bool on) { session.Pick.WatchAround = on; });
    layout->addWidget(watch);
    // At most 520 wide, or 12 short of each side on a narrow window: a 400-wide window gives 376,
    // centred at x = 12.
    panel->setFixedWidth(std::min(window->width() - 24, 520));
    // adjustSize gives the height the wrapped help text needs at that fixed width.
    panel->adjustSize();
    panel->move((window->width() - panel->width()) / 2, 12);
    session.WatchBox = watch;
    return panel;
}

} // namespace

std::optional<TScreenPickResult> PickOnFrozenScreen(const TCapturedScreen& desktop, TDesktopLayout layout,
                                                    bool watchAround) {
    // The QImage reads Width × Height pixels from the buffer; a capture without size or with fewer
    // entries returns no result at once.
    if (desktop.Width <= 0 || desktop.Height <= 0 ||
        desktop.Pixels.size() < static_cast<size_t>(desktop.Width) * desktop.Height)
        return std::nullopt;
    TPickSession session(desktop, watchAround);
    const QList<QScreen*> screens = QGuiApplication::screens();
    // Region i belongs to screens[i], as GetMonitorGeometry keeps Qt's order; only as many windows
    // as both lists allow are made.
    const std::vector<TPictureRegion> regions = MonitorsInCapture(GetMonitorGeometry(), layout);
    // On X11 the windows bypass the window manager, so they lie exactly over the monitors and above every
    // panel; elsewhere each asks for its monitor's full screen.
    const bool placed = QGuiApplication::platformName() == QLatin1String("xcb");
    const QPoint cursor = QCursor::pos();
    for (qsizetype i = 0; i < screens.size() && static_cast<size_t>(i) < regions.size(); ++i) {
        auto window = std::make_unique<TPickWindow>(session, regions[static_cast<size_t>(i)]);
        if (placed)
            window->setWindowFlag(Qt::BypassWindowManagerHint);
        window->setGeometry(screens[i]->geometry());
        // winId creates the native window, so windowHandle is non-null on the next line.
        window->winId();
        window->windowHandle()->setScreen(screens[i]);
        // The first window is the fallback; a later one whose monitor holds the cursor takes over.
        if (screens[i]->geometry().contains(cursor) || session.MouseWindow == nullptr)
            session.MouseWindow = window.get();
        session.Windows.push_back(std::move(window));
    }
    if (session.Windows.empty())
        return std::nullopt;
    // The loupe starts where the mouse is, not at the desktop's corner until the mouse first moves.
    const QPoint start =
        session.MouseWindow->ToCapture(QPointF(cursor - session.MouseWindow->geometry().topLeft()));
    session.Pick.MouseMove(start.x(), start.y());
    // The help panel starts on the monitor with the mouse.
    session.Panel = MakePanel(session, session.MouseWindow);
    for (const std::unique_ptr<TPickWindow>& window : session.Windows) {
        if (placed)
            window->show();
        else
            window->showFullScreen();
    }
    // Keys go to the overlay whichever monitor the mouse is on; a grab takes only once the window shows.
    TPickWindow* const keys = session.MouseWindow;
    keys->activateWindow();
    keys->setFocus();
    QTimer grab;
    // Polls every 10 ms until the window is exposed, then grabs once and stops.
    QObject::connect(&grab, &QTimer::timeout, keys, [&grab, keys] {
        if (keys->windowHandle() == nullptr || !keys->windowHandle()->isExposed())
            return;
        grab.stop();
        keys->activateWindow();
        keys->grabKeyboard();
    });
    grab.start(10);
    // exec returns the code passed to exit: 1 only from Accept, 0 from every cancel.
    const bool accepted = session.Loop.exec() == 1;
    grab.stop();
    // The windows close afterwards when session goes out of scope and its Windows destroy them.
    keys->releaseKeyboard();
    if (!accepted)
        return std::nullopt;
    // The rectangle in capture pixels, with the watch-around choice as last set.
    return TScreenPickResult{session.Pick.Picked(), session.Pick.WatchAround};
}
