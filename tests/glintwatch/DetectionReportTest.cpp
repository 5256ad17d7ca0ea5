/*
 * Tests for reporting a detection: the order and texts of the actions, the item log, the e-mail
 * flag, the scan timer around the detection box, starting a command or the after-scan program,
 * choosing a sound, and tray looks. Each test builds a `TDetectionReporter` over a
 * `TRecordedActions`, which turns every window request into one string in `Calls`, and a scripted
 * dialog object that records message boxes. The fixture makes the logs folder first, since several
 * checks read log files straight back. Programs started by the code under test run detached, so
 * their results are polled for through `AwaitFile`.
 */
#include "TestSupport.h"

#include "app/core/DetectionReport.h"
#include "app/core/SettingsFolder.h"
#include "app/core/TrayState.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <functional>

namespace {

class DetectionReportTest : public TDataFolderTest {
protected:
    void SetUp() override {
        TDataFolderTest::SetUp();
        QDir().mkpath(GetLogsFolder());
    }
    // Waits for a file that a detached program writes.
    static QByteArray AwaitFile(const QString& path) {
        // Polls every 20 ms for up to 30 seconds. If the file never appears, it still reads, and
        // the comparison that follows fails instead of hanging.
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(path) && waited.elapsed() < 30000)
            QThread::msleep(20);
        return ReadFile(path);
    }
    // A script that writes its argument count and its arguments, each after a "|", beside itself into
    // received.txt.
    QString ArgumentRecorder(const QString& folder) {
        QDir().mkpath(folder);
        // The script writes to `r.tmp` and only then moves it to `received.txt`, so `AwaitFile`
        // never reads a half-written file. With no arguments it prints `0|`, which keeps the
        // output non-empty and comparable.
        const QString program =
            WriteFile(folder + QStringLiteral("/after.sh"),
                      "#!/bin/sh\nd=$(dirname \"$0\")\n"
                      "{ printf '%s' \"$#\"; [ $# -eq 0 ] && printf '|'; "
                      "for a in \"$@\"; do printf '|%s' \"$a\"; done; } > \"$d/r.tmp\" && "
                      "mv \"$d/r.tmp\" \"$d/received.txt\"\n");
        // The script must be executable by its owner, or starting it would fail the way a missing
        // program does.
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return program;
    }
    static QString GlobalLogFile() { return GetSettingsFolder() + QStringLiteral("Global log.txt"); }
    // Skips the two-byte byte order mark and reads the rest as UTF-16. An odd trailing byte is
    // dropped by the division, and a file under two bytes reads as empty.
    static QString Utf16File(const QString& path) {
        const QByteArray bytes = ReadFile(path);
        return bytes.size() < 2 ? QString()
                                : QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2),
                                                     (bytes.size() - 2) / 2);
    }
};

// Records what the reporting asked of the window, in order.
class TRecordedActions : public TReportActions {
public:
    void PlaySound(const QString& audioFileName, bool loopAudio) override {
        // The expected texts show a looping sound recorded as `1`.
        Calls.push_back(QStringLiteral("sound %1 %2").arg(audioFileName).arg(loopAudio));
    }
    void StopSound() override { Calls.push_back(QStringLiteral("stop sound")); }
    void StartTrayBlinking() override { Calls.push_back(QStringLiteral("blink")); }
    void StopTrayBlinking() override { Calls.push_back(QStringLiteral("stop blink")); }
    void ShowBalloon(const QString& title, const QString& text) override {
        Calls.push_back(QStringLiteral("balloon ") + title + u'|' + text);
    }
    void SendEMailNotification(const TEMailNotice& notice) override {
        Calls.push_back(QStringLiteral("mail"));
        Mails.push_back(notice);
    }
    void StopScanTimer() override { Calls.push_back(QStringLiteral("stop timer")); }
    void StartScanTimer() override { Calls.push_back(QStringLiteral("start timer")); }
    bool DetectorOn() const override { return On; }

    std::vector<QString> Calls;
    std::vector<TEMailNotice> Mails;
    bool On = true;
};

// Runs a step while the detection box is open, as a user switching the detector off would.
class TDialogsWithAction : public TScriptedDialogs {
public:
    TMsgButton MessageBox(const QString& text, TMsgIcon icon, TMsgButtons buttons,
                          TMsgButton defaultButton = mbNone) override {
        // Runs before the box returns, so anything it changes is what the reporter sees once the
        // box closes.
        if (WhileOpen)
            WhileOpen();
        return TScriptedDialogs::MessageBox(text, icon, buttons, defaultButton);
    }
    std::function<void()> WhileOpen;
};

// Switches on every action that `TDetectionReporter` is asked about, except `SendEMailOnce`, so
// one report exercises every call in `TRecordedActions`.
TSearchItemData EveryAction(const QString& name) {
    TSearchItemData item;
    item.SearchItemName = name;
    item.Log = true;
    item.PlaySound = true;
    item.AudioFileName = QStringLiteral("/sounds/bell.ogg");
    item.AudioLoop = true;
    item.PopUpBalloon = true;
    item.SendEMail = true;
    item.PopUpDialog = true;
    item.EmailSubject = QStringLiteral("Glintwatch notification - Door");
    return item;
}

} // namespace

TEST_F(DetectionReportTest, ActionsRunInTheirOrderWithTheirTextsForBothKinds) {
    const QString position = QStringLiteral("Found at position: 10x20 difference: 0\r\n");
    for (const TDetectionKind kind : {dkPicture, dkChange}) {
        SCOPED_TRACE(kind);
        TRecordedActions actions;
        TScriptedDialogs dialogs;
        TDetectionReporter reporter(dialogs, actions);
        TSearchItemData item = EveryAction(QStringLiteral("Door"));
        TScanPicture capture;
        reporter.ReportDetection(item, kind, 3, 1234, position, capture);

        const bool picture = kind == dkPicture;
        // Shows the order the reporter keeps. The box opens after `stop timer`; sound and blinking
        // stop only after it closes, and then the timer restarts. A picture balloon adds the match
        // count, a change balloon leaves it out.
        const std::vector<QString> expected = {
            QStringLiteral("sound /sounds/bell.ogg 1"),
            QStringLiteral("blink"),
            picture ? QStringLiteral("balloon Detected search image: Door|Match count: 3\r\n") + position
                    : QStringLiteral("balloon Detected change: Door|") + position,
            QStringLiteral("mail"),
            QStringLiteral("stop timer"),
            QStringLiteral("stop sound"),
            QStringLiteral("stop blink"),
            QStringLiteral("start timer"),
        };
        EXPECT_EQ(actions.Calls, expected);
        ASSERT_EQ(actions.Mails.size(), 1U);
        const TEMailNotice& mail = actions.Mails[0];
        // The mail body is the log entry, so a time stamp comes before the checked text. The box
        // text carries no stamp.
        EXPECT_TRUE(mail.Body.endsWith(
            picture ? QStringLiteral(" Successful detection: Door\r\nMatch count: 3\r\n") + position
                    : QStringLiteral(" Successful change detection: Door\r\n") + position))
            << mail.Body.toStdString();
        // The notice points at the caller's capture rather than holding a copy of it.
        EXPECT_EQ(mail.BitmapScreenCapture, &capture);
        EXPECT_EQ(mail.EmailSubject, QStringLiteral("Glintwatch notification - Door"));
        ASSERT_EQ(dialogs.Calls.size(), 1U);
        EXPECT_EQ(dialogs.Calls[0].Text,
                  picture ? QStringLiteral("Successful detection: Door\r\nMatch count: 3\r\n") + position
                          : QStringLiteral("Successful change detection: Door\r\n") + position);
        EXPECT_EQ(dialogs.Calls[0].Icon, miWarning);
        EXPECT_EQ(dialogs.Calls[0].Buttons, mbOK);
    }
    // Two entries in the log, the change one last, each followed by an empty line.
    const QString log = Utf16File(ItemLogFileName(QStringLiteral("Door")));
    // The loop reports the picture first, so the change entry comes last. Each entry ends with its
    // position line plus one extra CR LF, giving exactly two blank-line separators. 1234 ms shows
    // as `00:00:01.23`.
    EXPECT_EQ(log.count(QStringLiteral("\r\n\r\n")), 2);
    EXPECT_TRUE(
        log.endsWith(QStringLiteral("Processing time: 00:00:01.23\r\n") + position + QStringLiteral("\r\n")));
}

TEST_F(DetectionReportTest, TheTrayBlinksEvenWithNoActionChosen) {
    TRecordedActions actions;
    TScriptedDialogs dialogs;
    TDetectionReporter reporter(dialogs, actions);
    TSearchItemData item;
    // A default item has no action chosen and passes an empty position and capture. Blinking still
    // starts, and nothing else is asked for, not even the timer stop.
    reporter.ReportDetection(item, dkPicture, 1, 0, {}, {});
    EXPECT_EQ(actions.Calls, std::vector<QString>{QStringLiteral("blink")});
    EXPECT_TRUE(dialogs.Calls.empty());
}

TEST_F(DetectionReportTest, SendOnlyOnceHoldsUntilTheFlagIsCleared) {
    TRecordedActions actions;
    TScriptedDialogs dialogs;
    TDetectionReporter reporter(dialogs, actions);
    TSearchItemData item = EveryAction(QStringLiteral("Door"));
    item.PopUpDialog = false;
    // Without `SendEMailOnce`, every report mails, so two reports give two mails.
    reporter.ReportDetection(item, dkPicture, 1, 0, {}, {});
    reporter.ReportDetection(item, dkPicture, 1, 0, {}, {});
    EXPECT_EQ(actions.Mails.size(), 2U);
    item.SendEMailOnce = true;
    reporter.ReportDetection(item, dkPicture, 1, 0, {}, {});
    // Once the flag is set, the third report mails and marks `EMailAlreadySent` on the caller's
    // item. The fourth report, though a change, sends nothing.
    reporter.ReportDetection(item, dkChange, 0, 0, {}, {});
    EXPECT_EQ(actions.Mails.size(), 3U);
    EXPECT_TRUE(item.EMailAlreadySent);
    item.EMailAlreadySent = false; // switching on clears it
    reporter.ReportDetection(item, dkPicture, 1, 0, {}, {});
    EXPECT_EQ(actions.Mails.size(), 4U);
}

TEST_F(DetectionReportTest, TheScanTimerRestartsAfterTheBoxOnlyWhenTheDetectorIsStillOn) {
    TRecordedActions actions;
    TDialogsWithAction dialogs;
    // Stands for a user switching the detector off while the box is open. `DetectorOn` is checked
    // after the box closes, so `start timer` must not follow.
    dialogs.WhileOpen = [&actions] { actions.On = false; };
    TDetectionReporter reporter(dialogs, actions);
    TSearchItemData item;
    item.PopUpDialog = true;
    reporter.ReportDetection(item, dkChange, 0, 0, {}, {});
    EXPECT_EQ(actions.Calls,
              (std::vector<QString>{QStringLiteral("blink"), QStringLiteral("stop timer"),
                                    QStringLiteral("stop sound"), QStringLiteral("stop blink")}));
}

TEST_F(DetectionReportTest, TheCommandGetsTheItemLogPathAsOneMoreArgument) {
    // Blanks, quotes and `$(...)` in the folder show that the path reaches the script unchanged,
    // with no shell reading it.
    const QString folder = Root() + QStringLiteral("/cmd with 'quotes' and $(touch x)");
    const QString program = ArgumentRecorder(folder);
    const QString received = folder + QStringLiteral("/received.txt");
    const QByteArray log = ItemLogFileName(QStringLiteral("Door: \"front\"?")).toUtf8();
    struct TCase {
        QString Command;
        bool LogAsParam;
        QByteArray Received;
    };
    // A path with blanks as the whole field (as stored items hold it), or quoted with arguments after it.
    const TCase cases[] = {
        {program, true, "1|" + log},
        {program, false, "0|"},
        {u'"' + program + QStringLiteral("\" first-arg"), true, "2|first-arg|" + log},
    };
    for (const TCase& each : cases) {
        SCOPED_TRACE(each.Command.toStdString());
        RunItemCommand(each.Command, each.LogAsParam, QStringLiteral("Door: \"front\"?"));
        EXPECT_EQ(AwaitFile(received), each.Received);
        QFile::remove(received);
    }
    // No global log means no start was reported as failing.
    EXPECT_FALSE(QFile::exists(GlobalLogFile()));
}

TEST_F(DetectionReportTest, ACommandThatCannotStartIsLoggedAndAnUnsetOneIsNot) {
    // An empty command and the placeholder prompt texts count as unset. They are neither run nor
    // logged.
    RunItemCommand(QString(), true, QStringLiteral("Door"));
    RunItemCommand(QStringLiteral("Specify an executable file, command with arguments or shell script..."),
                   true, QStringLiteral("Door"));
    RunAfterScan(true, QStringLiteral("Specify an executable file..."), QStringLiteral("placeholder"));
    EXPECT_FALSE(QFile::exists(GlobalLogFile()));

    // Only the first word names the program here. It is looked up in `PATH`, and the error names
    // that word alone.
    RunItemCommand(QStringLiteral("gw-no-such-notifier first-arg"), true, QStringLiteral("Door"));
    RunAfterScan(true, Root() + QStringLiteral("/missing.sh"), QStringLiteral("missing"));
    const QStringList lines = Utf16File(GlobalLogFile()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines[0].endsWith(
        QStringLiteral(" Error running the command of Door: \"gw-no-such-notifier\" was not found in PATH")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral(" Error running the program after scan: \"") + Root() +
                                  QStringLiteral("/missing.sh\": No such file or directory")))
        << lines[1].toStdString();
    // No program to read it: the report is not written either.
    EXPECT_FALSE(QFile::exists(AfterScanLogFileName()));
}

TEST_F(DetectionReportTest, TheSoundIsTheItemsFileElseTheProgramsDefault) {
    const QString programFolder = Root() + QStringLiteral("/bin");
    const QString own = WriteFile(Root() + QStringLiteral("/bell.ogg"), "x");
    const QString current = QDir::current().absoluteFilePath(QStringLiteral("Notification.wav"));
    // An existing item sound wins. A missing one falls back to `Notification.wav` in the current
    // folder, which is the last choice.
    EXPECT_EQ(SoundFileToPlay(own, programFolder), own);
    EXPECT_EQ(SoundFileToPlay(Root() + QStringLiteral("/missing.ogg"), programFolder), current);
    QDir().mkpath(Root() + QStringLiteral("/share/glintwatch"));
    QDir().mkpath(programFolder);
    const QString installed = WriteFile(Root() + QStringLiteral("/share/glintwatch/Notification.wav"), "x");
    // `../share/glintwatch` beside the program folder comes before the current folder, and a file
    // in the program folder itself comes before both.
    EXPECT_EQ(SoundFileToPlay(QString(), programFolder), installed);
    const QString beside = WriteFile(programFolder + QStringLiteral("/Notification.wav"), "x");
    EXPECT_EQ(SoundFileToPlay(QString(), programFolder), beside);
}

TEST(TrayStateTest, StatusLooksAndBlinkPhases) {
    EXPECT_EQ(TrayLookForStatus(asOff), (TTrayLook{tiDefault, QStringLiteral("Glintwatch is off.")}));
    EXPECT_EQ(TrayLookForStatus(asOn), (TTrayLook{tiActive, QStringLiteral("Glintwatch is on.")}));
    TTrayBlink blink;
    // Blinking alternates between the active and the notification icon, starting with active, and
    // the tip text stays the same.
    EXPECT_EQ(blink.TimerTrayIconTimer(), (TTrayLook{tiActive, QStringLiteral("Detected image.")}));
    EXPECT_EQ(blink.TimerTrayIconTimer(), (TTrayLook{tiNotification, QStringLiteral("Detected image.")}));
    EXPECT_EQ(blink.TimerTrayIconTimer(), (TTrayLook{tiActive, QStringLiteral("Detected image.")}));
}

TEST_F(DetectionReportTest, TheItemLogGetsItsEntryOnlyWhenLoggingIsOn) {
    TSearchItemData item;
    item.SearchItemName = QStringLiteral("Door");
    TRecordedActions actions;
    TScriptedDialogs dialogs;
    TDetectionReporter reporter(dialogs, actions);
    // `Log` is off by default here, so no item log file is made.
    reporter.ReportDetection(item, dkPicture, 1, 10,
                             QStringLiteral("Found at position: 1x2 difference: 0\r\n"), {});
    EXPECT_FALSE(QFile::exists(ItemLogFileName(item.SearchItemName)));
    item.Log = true;
    reporter.ReportDetection(item, dkChange, 0, 10, QStringLiteral("Change found at position: 0x0\r\n"), {});
    const QString log = Utf16File(ItemLogFileName(item.SearchItemName));
    EXPECT_TRUE(
        log.endsWith(QStringLiteral(" Successful change detection: Door\r\nProcessing time: 00:00:00.01\r\n"
                                    "Change found at position: 0x0\r\n\r\n")))
        << log.toStdString();
}

TEST_F(DetectionReportTest, TheAfterScanProgramGetsTheLogPathAsOneMoreArgument) {
    const QString folder = Root() + QStringLiteral("/a folder with 'quotes' and $(spaces)");
    const QString program = ArgumentRecorder(folder);

    // With the after-scan program off, no report is written.
    RunAfterScan(false, program, QStringLiteral("off"));
    EXPECT_FALSE(QFile::exists(AfterScanLogFileName()));

    RunAfterScan(true, program, QStringLiteral("Door\r\nFound at position: 1x2 difference: 0\r\n"));
    // The report is the given text followed by one more CR LF, stored as UTF-16 after a byte order
    // mark.
    EXPECT_EQ(Utf16File(AfterScanLogFileName()),
              QStringLiteral("Door\r\nFound at position: 1x2 difference: 0\r\n\r\n"));
    EXPECT_EQ(AwaitFile(folder + QStringLiteral("/received.txt")), "1|" + AfterScanLogFileName().toUtf8());
    QFile::remove(folder + QStringLiteral("/received.txt"));

    // A command line: the program's own arguments first, the log path last.
    RunAfterScan(true, u'"' + program + QStringLiteral("\" --quiet"), QString());
    // The program's own `--quiet` comes first and the report path last, giving a count of two.
    EXPECT_EQ(AwaitFile(folder + QStringLiteral("/received.txt")),
              "2|--quiet|" + AfterScanLogFileName().toUtf8());
}
