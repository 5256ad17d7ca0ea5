// A label that reads and acts like a link: hand cursor, a click signal, underlined always or only
// while the mouse is over it.
#pragma once

#include <QLabel>

class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    enum TUnderline { luAlways, luWhileHovered };

    TLinkLabel(const QString& text, TUnderline underline, QWidget* parent = nullptr);

signals:
    void Clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void SetUnderlined(bool underlined);
    TUnderline FUnderline;
};
