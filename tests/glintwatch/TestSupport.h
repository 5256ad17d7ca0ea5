// Shared by the program's tests: a temporary data folder, the Qt application, dialogs answered from a script.
#pragma once

#include "app/core/Dialogs.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

// Points XDG_DATA_HOME and XDG_CONFIG_HOME at a fresh temporary folder for one test.
class TDataFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString Root() const { return FRoot.path(); }
    QString ItemsFolder() const; // created
    // Writes a file (UTF-8) and returns its path.
    static QString WriteFile(const QString& path, const QByteArray& content);
    static QByteArray ReadFile(const QString& path);

private:
    QTemporaryDir FRoot;
    std::optional<QByteArray> FOldData;
    std::optional<QByteArray> FOldConfig;
};

// The text of a UTF-16LE log after its byte-order mark; empty when there is none.
QString Utf16LogText(const QString& path);
// Runs the event loop until done() or the time is up; returns done(). Only a bound for a hang, never a
// measure of speed.
bool ProcessEventsUntil(const std::function<bool()>& done, int milliseconds = 60000);

// Needed by everything that uses widgets or the program's own file name; made once for the whole run.
// Offscreen, its one screen has TestScreenSize.
void EnsureApplication();
inline constexpr QSize TestScreenSize(1366, 768);

// What a dialog was asked.
struct TDialogCall {
    enum TKind { dkMessage, dkQuery, dkOpenFile, dkSaveFile, dkChoice } Kind = dkMessage;
    QString Text; // message text, query prompt
    TMsgIcon Icon = miInformation;
    TMsgButtons Buttons = mbNone;
    TMsgButton DefaultButton = mbNone;
    QString Caption; // query caption
    QString Value;   // proposed text or file name
    QString Filter;
    QStringList Captions; // a choice box's buttons
};

// Answers from queues; when a queue runs dry a box answers as if closed, a query or file dialog cancels.
class TScriptedDialogs : public TDialogs {
public:
    TMsgButton MessageBox(const QString& text, TMsgIcon icon, TMsgButtons buttons,
                          TMsgButton defaultButton = mbNone) override;
    bool InputQuery(const QString& caption, const QString& prompt, QString& value) override;
    bool OpenFileDialog(const QString& filter, QString& fileName) override;
    bool SaveFileDialog(const QString& filter, const QString& defaultExt, QString& fileName) override;
    // Answers with the first caption of ChoiceAnswers that it shows, else with its last button.
    int ChoiceBox(const QString& text, TMsgIcon icon, const QStringList& captions) override;

    std::vector<TDialogCall> Calls;
    std::deque<TMsgButton> MessageAnswers;
    std::deque<std::optional<QString>> QueryAnswers; // nullopt: Cancel
    std::deque<std::optional<QString>> FileAnswers;  // nullopt: Cancel
    std::deque<QString> ChoiceAnswers;               // a button's caption, or the start of it

private:
    bool TakeFileAnswer(QString& fileName);
};
