// The program's message boxes, text query and file dialogs, behind one small interface so that the
// logic runs without a display: the program shows real Qt dialogs, tests answer from a script.
#pragma once

#include <QString>
#include <QStringList>

enum TMsgIcon {
    miInformation,
    miWarning,
    miError,
    miConfirmation,
};

// Buttons combine as flags; a box answers with exactly one of them.
enum TMsgButton : int {
    mbNone = 0,
    mbOK = 1,
    mbCancel = 2,
    mbYes = 4,
    mbNo = 8,
};
using TMsgButtons = int;

// In a file filter: executable files (programs, and scripts with their execute bit), which no name pattern
// describes on Linux.
inline constexpr const char* ExecutablesPattern = "<executable>";

class TDialogs {
public:
    virtual ~TDialogs() = default;

    // Modal. Closing the box without a button answers with its Cancel (else its only) button.
    // Lines of text are separated by CR LF. defaultButton answers Enter; mbNone leaves the box's usual
    // choice. Overrides repeat the default argument, so every caller gets the same.
    virtual TMsgButton MessageBox(const QString& text, TMsgIcon icon, TMsgButtons buttons,
                                  TMsgButton defaultButton = mbNone) = 0;
    // value: the proposed text in, the entered text out. False for Cancel.
    virtual bool InputQuery(const QString& caption, const QString& prompt, QString& value) = 0;
    // filter: "Description|pattern;pattern" pairs joined by "|"; empty for all files. ExecutablesPattern
    // among the patterns stands for files that may be run.
    // fileName: the proposal in, the chosen full path out. False for Cancel.
    virtual bool OpenFileDialog(const QString& filter, QString& fileName) = 0;
    // defaultExt (".bmp") is appended to a chosen name without an extension.
    virtual bool SaveFileDialog(const QString& filter, const QString& defaultExt, QString& fileName) = 0;
    // Modal, with one button per caption, left to right; the last also answers Escape and closing.
    // Answers with the index of the button pressed. Without buttons of its own, a dialogs object shows
    // the text with OK and answers with the last.
    virtual int ChoiceBox(const QString& text, TMsgIcon icon, const QStringList& captions) {
        MessageBox(text, icon, mbOK);
        return static_cast<int>(captions.size()) - 1;
    }
};
