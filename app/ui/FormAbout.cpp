/*
 * Builds a borderless window with the logo beside a column of five text lines, used either as a
 * start-up splash or as a modal about box. The constructor lays the lines out, measures the box
 * with every line shown, fixes that size and hides the lines again. ShowCentered places and shows
 * the window, shows the first line and starts a timer; each tick shows the next hidden line in
 * list order until none is left. Only the about-box role deletes itself on close and closes on a
 * click or on Escape, Return, Enter or Space.
 */
#include "app/ui/FormAbout.h"

#include "app/core/ProgramInfo.h"
#include "app/ui/AppIcons.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// With five lines, the first appears at once and the other four at 120, 240, 360 and 480 ms; the
// tick at 600 ms finds no hidden line and stops the timer.
constexpr int RevealIntervalMs = 120;
constexpr int LogoSize = 96;
} // namespace

TFormAbout::TFormAbout(TAboutRole role, QWidget* parent)
    : QWidget(parent, (role == TAboutRole::arSplash ? Qt::SplashScreen | Qt::WindowStaysOnTopHint
                                                    : Qt::WindowFlags(Qt::Dialog)) |
                          Qt::FramelessWindowHint),
      FRole(role) {
    // Only the about box frees itself when closed; the splash's lifetime stays with whoever
    // created it.
    setAttribute(Qt::WA_DeleteOnClose, role == TAboutRole::arAboutBox);
    setAutoFillBackground(true);
    setWindowTitle(QStringLiteral("About %1").arg(ProgramInfo::Name()));
    if (role == TAboutRole::arAboutBox)
        setWindowModality(Qt::ApplicationModal);

    auto* logo = new QLabel(this);
    logo->setPixmap(QPixmap::fromImage(LoadAppIconImage(QStringLiteral("08TRAYICONON"), LogoSize)));
    logo->setAlignment(Qt::AlignTop);

    auto* name = new QLabel(ProgramInfo::Name(), this);
    QFont nameFont = name->font();
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.8);
    nameFont.setBold(true);
    name->setFont(nameFont);
    auto* version = new QLabel(QStringLiteral("Version %1").arg(ProgramInfo::Version()), this);
    auto* description = new QLabel(ProgramInfo::Description(), this);
    description->setWordWrap(true);
    auto* copyright = new QLabel(ProgramInfo::CopyrightLine(), this);
    // An empty name means no manual file was found, and a plain hint takes the link's place.
    const QString manual = ProgramInfo::ManualFileName(QCoreApplication::applicationDirPath());
    auto* help =
        new QLabel(manual.isEmpty() ? QStringLiteral("Manual: man glintwatch")
                                    : QStringLiteral("<a href=\"%1\">Manual</a>")
                                          .arg(QUrl::fromLocalFile(manual).toString(QUrl::FullyEncoded)),
                   this);
    // Rich text only when there is a link, so the plain fallback is never read as markup.
    help->setTextFormat(manual.isEmpty() ? Qt::PlainText : Qt::RichText);
    help->setOpenExternalLinks(true);
    // The order of this list is the order in which the lines appear.
    FLines = {name, version, description, copyright, help};

    auto* texts = new QVBoxLayout;
    for (QLabel* line : FLines) {
        line->setVisible(false);
        texts->addWidget(line);
    }
    texts->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(24, 20, 28, 20);
    layout->setSpacing(20);
    layout->addWidget(logo);
    layout->addLayout(texts, 1);
    // The size of the full box, so that revealing lines never resizes it.
    for (QLabel* line : FLines)
        line->setVisible(true);
    // The width is at least 440 pixels, and the height is taken with every line visible, so later
    // reveals never grow the box.
    setFixedSize(qMax(440, sizeHint().width()), sizeHint().height());
    for (QLabel* line : FLines)
        line->setVisible(false);

    FRevealTimer.setInterval(RevealIntervalMs);
    connect(&FRevealTimer, &QTimer::timeout, this, &TFormAbout::RevealNextLine);
}

void TFormAbout::ShowCentered() {
    const QScreen* screen =
        parentWidget() != nullptr ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr)
        move(screen->availableGeometry().center() - rect().center());
    show();
    raise();
    // The first line is visible at once, and the timer reveals the rest.
    FLines.first()->setVisible(true);
    FRevealTimer.start();
}

void TFormAbout::RevealNextLine() {
    for (QLabel* line : FLines) {
        // The first hidden line in list order is the one shown on this tick.
        if (!line->isVisible()) {
            line->setVisible(true);
            return;
        }
    }
    // Every line is visible, so the timer is stopped and does not run again unless ShowCentered is
    // called.
    FRevealTimer.stop();
}

void TFormAbout::mousePressEvent(QMouseEvent* event) {
    // The splash closes by its timer; the about box on a click anywhere but its link.
    if (FRole == TAboutRole::arAboutBox)
        close();
    QWidget::mousePressEvent(event);
}

void TFormAbout::keyPressEvent(QKeyEvent* event) {
    if (FRole == TAboutRole::arAboutBox &&
        (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
         event->key() == Qt::Key_Space)) {
        close();
        return;
    }
    // Other keys, and every key in the splash role, go to the base class.
    QWidget::keyPressEvent(event);
}

void TFormAbout::paintEvent(QPaintEvent* event) {
    // Borderless: a frame of our own keeps the box apart from what is behind it.
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    // The rectangle shrinks by one pixel on the right and at the bottom because a one-pixel
    // outline of the full rect would put those edges just outside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
