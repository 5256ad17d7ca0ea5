// The about box: a borderless window with the program's logo, name, version, description, copyright and
// help link, whose lines appear one after another. It is also the start-up splash.
#pragma once

#include <QList>
#include <QTimer>
#include <QWidget>

class QLabel;

class TFormAbout : public QWidget {
    Q_OBJECT

public:
    enum class TAboutRole { arSplash, arAboutBox };

    explicit TFormAbout(TAboutRole role, QWidget* parent = nullptr);

    // Shows the window centred on the screen of the parent (or the primary screen).
    void ShowCentered();
    // The lines in the order they appear, for the tests.
    QList<QLabel*> Lines() const { return FLines; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void RevealNextLine();

    TAboutRole FRole;
    QList<QLabel*> FLines;
    QTimer FRevealTimer;
};
