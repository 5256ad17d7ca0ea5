// The program's dialogs shown with Qt: QMessageBox, QInputDialog, QFileDialog.
#pragma once

#include "app/core/Dialogs.h"

#include <QFileInfo>
#include <QPointer>
#include <QWidget>

class TQtDialogs : public TDialogs {
public:
    // Dialogs are centred on parent, else on the active window.
    void SetParent(QWidget* parent) { FParent = parent; }

    TMsgButton MessageBox(const QString& text, TMsgIcon icon, TMsgButtons buttons,
                          TMsgButton defaultButton = mbNone) override;
    bool InputQuery(const QString& caption, const QString& prompt, QString& value) override;
    bool OpenFileDialog(const QString& filter, QString& fileName) override;
    bool SaveFileDialog(const QString& filter, const QString& defaultExt, QString& fileName) override;
    int ChoiceBox(const QString& text, TMsgIcon icon, const QStringList& captions) override;

    // "Shell scripts|*.sh" to Qt's form, with "All files (*)" added unless a pair already offers "*".
    // ExecutablesPattern becomes "*", the name test of files the dialog then checks for running.
    static QString QtFilter(const QString& filter);
    // What a filter of executables lists: folders, files that may be run, and shell scripts.
    static bool IsProgramFile(const QFileInfo& file);

private:
    QWidget* Parent() const;
    QPointer<QWidget> FParent;
};
