#include "app/ui/QtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>

namespace {

struct TButtonMap {
    TMsgButton Button;
    QMessageBox::StandardButton Qt;
};
constexpr TButtonMap ButtonMap[] = {
    {mbOK, QMessageBox::Ok},
    {mbCancel, QMessageBox::Cancel},
    {mbYes, QMessageBox::Yes},
    {mbNo, QMessageBox::No},
};

} // namespace

QWidget* TQtDialogs::Parent() const {
    return FParent ? FParent.data() : QApplication::activeWindow();
}

TMsgButton TQtDialogs::MessageBox(const QString& text, TMsgIcon icon, TMsgButtons buttons) {
    QMessageBox::Icon qtIcon = QMessageBox::Information;
    QString title = QStringLiteral("Information");
    switch (icon) {
    case miInformation:
        break;
    case miWarning:
        qtIcon = QMessageBox::Warning;
        title = QStringLiteral("Warning");
        break;
    case miError:
        qtIcon = QMessageBox::Critical;
        title = QStringLiteral("Error");
        break;
    case miConfirmation:
        qtIcon = QMessageBox::Question;
        title = QStringLiteral("Confirm");
        break;
    }
    QMessageBox::StandardButtons qtButtons;
    for (const TButtonMap& map : ButtonMap)
        if ((buttons & map.Button) != 0)
            qtButtons |= map.Qt;
    if (qtButtons == QMessageBox::NoButton)
        qtButtons = QMessageBox::Ok;
    // Qt breaks lines at LF; a CR would show as a stray character.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(qtIcon, title, shown, qtButtons, Parent());
    if ((buttons & mbCancel) != 0)
        box.setEscapeButton(QMessageBox::Cancel);
    const int answer = box.exec();
    for (const TButtonMap& map : ButtonMap)
        if (answer == map.Qt)
            return map.Button;
    return (buttons & mbCancel) != 0 ? mbCancel : mbOK;
}

bool TQtDialogs::InputQuery(const QString& caption, const QString& prompt, QString& value) {
    bool ok = false;
    const QString entered = QInputDialog::getText(Parent(), caption, prompt, QLineEdit::Normal, value, &ok);
    if (ok)
        value = entered;
    return ok;
}

QString TQtDialogs::QtFilter(const QString& filter) {
    QStringList result;
    const QStringList parts = filter.split(u'|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(u';', u' ');
        result << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
    }
    // The Windows-style patterns miss scripts and programs without an extension.
    result << QStringLiteral("All files (*)");
    return result.join(QStringLiteral(";;"));
}

bool TQtDialogs::OpenFileDialog(const QString& filter, QString& fileName) {
    const QString chosen =
        QFileDialog::getOpenFileName(Parent(), QStringLiteral("Open"), fileName, QtFilter(filter));
    if (chosen.isEmpty())
        return false;
    fileName = chosen;
    return true;
}

bool TQtDialogs::SaveFileDialog(const QString& filter, const QString& defaultExt, QString& fileName) {
    QFileDialog dialog(Parent(), QStringLiteral("Save As"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QtFilter(filter));
    QString suffix = defaultExt;
    if (suffix.startsWith(u'.'))
        suffix.remove(0, 1);
    dialog.setDefaultSuffix(suffix);
    dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    fileName = dialog.selectedFiles().first();
    return true;
}
