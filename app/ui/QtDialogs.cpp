#include "app/ui/QtDialogs.h"

#include "app/ui/TitleBarWidth.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSortFilterProxyModel>

namespace {

// Hides the files that cannot be run while a filter of executables is chosen.
class TProgramFilterModel : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void SetActive(bool active) {
        FActive = active;
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!FActive || files == nullptr)
            return true;
        return TQtDialogs::IsProgramFile(files->fileInfo(files->index(row, 0, parent)));
    }

private:
    bool FActive = false;
};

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

// A path or name longer than the box would be cut off: Qt breaks lines only between words. A zero-width
// space after each "/" (and inside very long runs) lets such a word wrap.
QString Wrappable(const QString& text) {
    constexpr int LongRun = 40;
    QString result;
    result.reserve(text.size() + text.size() / 8);
    int run = 0;
    for (const QChar c : text) {
        result += c;
        run = c.isSpace() ? 0 : run + 1;
        if (run >= LongRun || (c == u'/' && run > 1)) {
            result += QChar(0x200B);
            run = 0;
        }
    }
    return result;
}

QMessageBox::StandardButton QtButton(TMsgButton button) {
    for (const TButtonMap& map : ButtonMap)
        if (map.Button == button)
            return map.Qt;
    return QMessageBox::NoButton;
}

void IconAndTitle(TMsgIcon icon, QMessageBox::Icon& qtIcon, QString& title) {
    qtIcon = QMessageBox::Information;
    title = QStringLiteral("Information");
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
}

} // namespace

QWidget* TQtDialogs::Parent() const {
    return FParent ? FParent.data() : QApplication::activeWindow();
}

TMsgButton TQtDialogs::MessageBox(const QString& text, TMsgIcon icon, TMsgButtons buttons,
                                  TMsgButton defaultButton) {
    QMessageBox::Icon qtIcon;
    QString title;
    IconAndTitle(icon, qtIcon, title);
    QMessageBox::StandardButtons qtButtons;
    for (const TButtonMap& map : ButtonMap)
        if ((buttons & map.Button) != 0)
            qtButtons |= map.Qt;
    if (qtButtons == QMessageBox::NoButton)
        qtButtons = QMessageBox::Ok;
    // Qt breaks lines at LF; a CR would show as a stray character.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(qtIcon, title, Wrappable(shown), qtButtons, Parent());
    // The box sizes itself to its text and a title without Qt's suffix: a short text would cut the title
    // off. A spacer across the layout's rows holds the width.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        const QMargins margins = grid->contentsMargins();
        grid->addItem(new QSpacerItem(TitleBarWidth(box) - margins.left() - margins.right(), 0,
                                      QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    if ((buttons & mbCancel) != 0)
        box.setEscapeButton(QMessageBox::Cancel);
    if ((buttons & defaultButton) != 0)
        box.setDefaultButton(QtButton(defaultButton));
    const int answer = box.exec();
    for (const TButtonMap& map : ButtonMap)
        if (answer == map.Qt)
            return map.Button;
    return (buttons & mbCancel) != 0 ? mbCancel : mbOK;
}

int TQtDialogs::ChoiceBox(const QString& text, TMsgIcon icon, const QStringList& captions) {
    QMessageBox::Icon qtIcon;
    QString title;
    IconAndTitle(icon, qtIcon, title);
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(qtIcon, title, Wrappable(shown), QMessageBox::NoButton, Parent());
    QList<QAbstractButton*> buttons;
    for (const QString& caption : captions)
        buttons << box.addButton(caption, QMessageBox::AcceptRole);
    if (!buttons.isEmpty()) {
        box.setEscapeButton(buttons.last());
        box.setDefaultButton(qobject_cast<QPushButton*>(buttons.last()));
    }
    box.exec();
    const auto index = static_cast<int>(buttons.indexOf(box.clickedButton()));
    return index >= 0 ? index : static_cast<int>(captions.size()) - 1;
}

bool TQtDialogs::InputQuery(const QString& caption, const QString& prompt, QString& value) {
    QInputDialog dialog(Parent());
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setTextValue(value);
    // The window manager cuts a title longer than the window. The dialog's layout fixes its own size, so
    // the width goes to the edit, which it follows.
    if (auto* edit = dialog.findChild<QLineEdit*>()) {
        const QMargins margins = dialog.layout() != nullptr ? dialog.layout()->contentsMargins() : QMargins();
        edit->setMinimumWidth(TitleBarWidth(dialog) - margins.left() - margins.right());
    }
    if (dialog.exec() != QDialog::Accepted)
        return false;
    value = dialog.textValue();
    return true;
}

QString TQtDialogs::QtFilter(const QString& filter) {
    QStringList result;
    const QStringList parts = filter.split(u'|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1String(ExecutablesPattern), QStringLiteral("*"));
        patterns.replace(u';', u' ');
        result << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
    }
    // Programs on Linux have no extension: "*" is always offered, once.
    if (!filter.split(u'|').contains(QStringLiteral("*")))
        result << QStringLiteral("All files (*)");
    return result.join(QStringLiteral(";;"));
}

bool TQtDialogs::IsProgramFile(const QFileInfo& file) {
    return file.isDir() || (file.isFile() && (file.isExecutable() || file.suffix() == QLatin1String("sh")));
}

bool TQtDialogs::OpenFileDialog(const QString& filter, QString& fileName) {
    QFileDialog dialog(Parent(), QStringLiteral("Open"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    const QString qtFilter = QtFilter(filter);
    dialog.setNameFilter(qtFilter);
    // The Qt filters whose pairs name executables; the first is chosen when the dialog opens.
    QStringList executableFilters;
    const QStringList parts = filter.split(u'|');
    const QStringList qtFilters = qtFilter.split(QStringLiteral(";;"));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        if (parts[i + 1].split(u';').contains(QLatin1String(ExecutablesPattern)))
            executableFilters << qtFilters.value(i / 2);
    if (!executableFilters.isEmpty()) {
        // Only Qt's own dialog takes a model that hides what cannot be run.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        auto* programs = new TProgramFilterModel(&dialog);
        programs->SetActive(executableFilters.contains(qtFilters.value(0)));
        dialog.setProxyModel(programs);
        QObject::connect(&dialog, &QFileDialog::filterSelected, programs,
                         [programs, executableFilters](const QString& chosen) {
                             programs->SetActive(executableFilters.contains(chosen));
                         });
    }
    if (!fileName.isEmpty())
        dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    fileName = dialog.selectedFiles().first();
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
    // A name typed without an extension takes the one of the kind chosen in the dialog.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& chosen) {
        static const QRegularExpression pattern(QStringLiteral("\\*\\.(\\w+)"));
        if (const QRegularExpressionMatch match = pattern.match(chosen); match.hasMatch())
            dialog.setDefaultSuffix(match.captured(1));
    });
    dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    fileName = dialog.selectedFiles().first();
    return true;
}
