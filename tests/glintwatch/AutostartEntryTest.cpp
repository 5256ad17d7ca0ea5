#include "TestSupport.h"

#include "app/core/AutostartEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

namespace {

class AutostartEntryTest : public TDataFolderTest {
protected:
    QString EntryFile() const { return Root() + QStringLiteral("/config/autostart/glintwatch.desktop"); }
};

} // namespace

TEST_F(AutostartEntryTest, TheEntryLivesInTheConfigFolder) {
    EXPECT_EQ(AutostartEntryFileName(), EntryFile());
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(Root() + QStringLiteral("/home")));
    for (const char* value : {"", "relative/config"}) {
        SCOPED_TRACE(value);
        qputenv("XDG_CONFIG_HOME", value);
        EXPECT_EQ(AutostartEntryFileName(),
                  Root() + QStringLiteral("/home/.config/autostart/glintwatch.desktop"));
    }
    qputenv("HOME", oldHome);
}

TEST_F(AutostartEntryTest, ExecQuotesThePathAndEscapesItForTheFile) {
    // Inside the quotes " ` $ \ take a backslash and % doubles; the file's own escapes then double every
    // backslash again and write line breaks as \n.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("/usr/bin/glintwatch"), QStringLiteral(R"("/usr/bin/glintwatch" -startminimized)")},
        {QStringLiteral("/opt/my apps/glintwatch"),
         QStringLiteral(R"("/opt/my apps/glintwatch" -startminimized)")},
        {QStringLiteral(R"(/opt/"q"/glintwatch)"),
         QStringLiteral(R"("/opt/\\"q\\"/glintwatch" -startminimized)")},
        {QStringLiteral(R"(/opt/back\slash/glintwatch)"),
         QStringLiteral(R"("/opt/back\\\\slash/glintwatch" -startminimized)")},
        {QStringLiteral("/opt/$HOME/`id`/glintwatch"),
         QStringLiteral(R"("/opt/\\$HOME/\\`id\\`/glintwatch" -startminimized)")},
        {QStringLiteral("/opt/100%u/glintwatch"),
         QStringLiteral(R"("/opt/100%%u/glintwatch" -startminimized)")},
        {QStringLiteral("/opt/it's ~;&|<>*?#()/glintwatch"),
         QStringLiteral(R"("/opt/it's ~;&|<>*?#()/glintwatch" -startminimized)")},
        {QStringLiteral("/opt/two\nlines\t/glintwatch"),
         QStringLiteral(R"("/opt/two\nlines\t/glintwatch" -startminimized)")},
        {QStringLiteral("/home/zo\u00EB/\u7A93/glintwatch"),
         QStringLiteral("\"/home/zo\u00EB/\u7A93/glintwatch\" -startminimized")},
    };
    for (const auto& [path, exec] : cases)
        EXPECT_EQ(AutostartExecValue(path), exec) << path.toStdString();
}

TEST_F(AutostartEntryTest, TickingWritesTheEntryAndUntickingRemovesIt) {
    EXPECT_FALSE(AutostartEntryExists());
    EXPECT_EQ(SetAutostartEntry(false, QStringLiteral("/opt/glintwatch")), QString());

    EXPECT_EQ(SetAutostartEntry(true, QStringLiteral("/opt/old place/glintwatch")), QString());
    EXPECT_TRUE(AutostartEntryExists());
    EXPECT_EQ(ReadFile(EntryFile()), QByteArray("[Desktop Entry]\n"
                                                "Type=Application\n"
                                                "Name=Glintwatch\n"
                                                "Comment=Screen monitor, switched on at session start\n"
                                                "Exec=\"/opt/old place/glintwatch\" -startminimized\n"
                                                "Terminal=false\n"));
    // Started from elsewhere: ticked again at start-up, the entry follows the program.
    EXPECT_EQ(SetAutostartEntry(true, QStringLiteral("/usr/bin/glintwatch")), QString());
    EXPECT_EQ(ReadFile(EntryFile()), AutostartEntryText(QStringLiteral("/usr/bin/glintwatch")));

    EXPECT_EQ(SetAutostartEntry(false, QStringLiteral("/usr/bin/glintwatch")), QString());
    EXPECT_FALSE(AutostartEntryExists());
    EXPECT_TRUE(QFileInfo(Root() + QStringLiteral("/config/autostart")).isDir());
}

TEST_F(AutostartEntryTest, AFolderOrFileThatCannotBeWrittenGivesAnError) {
    // Cases that hold for root too, which ignores permission bits on folders.
    const QString program = QStringLiteral("/usr/bin/glintwatch");
    const QString quoted = QStringLiteral("\"%1\": ").arg(EntryFile());

    QDir().mkpath(Root() + QStringLiteral("/config"));
    WriteFile(Root() + QStringLiteral("/config/autostart"), "a file where the folder should be");
    EXPECT_EQ(SetAutostartEntry(true, program),
              QStringLiteral("Cannot write to ") + quoted + "Not a directory");
    EXPECT_FALSE(AutostartEntryExists());
    QFile::remove(Root() + QStringLiteral("/config/autostart"));

    // The owner made the entry read-only: it is left alone.
    ASSERT_EQ(SetAutostartEntry(true, QStringLiteral("/opt/glintwatch")), QString());
    QFile::setPermissions(EntryFile(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    EXPECT_EQ(SetAutostartEntry(true, program),
              QStringLiteral("Cannot write to ") + quoted + "Permission denied");
    EXPECT_EQ(ReadFile(EntryFile()), AutostartEntryText(QStringLiteral("/opt/glintwatch")));
    QFile::remove(EntryFile());

    // A folder in the entry's place can be neither replaced nor removed.
    QDir().mkpath(EntryFile() + QStringLiteral("/inside"));
    EXPECT_TRUE(SetAutostartEntry(true, program).startsWith(QStringLiteral("Cannot write to ") + quoted));
    EXPECT_TRUE(SetAutostartEntry(false, program).startsWith(QStringLiteral("Cannot remove ") + quoted));
}

TEST_F(AutostartEntryTest, ALauncherStartsTheProgramFromItsPathWithTheArgument) {
    // A real launcher reads the entry back: GLib's, as desktops that follow the autostart rules do.
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    ASSERT_FALSE(gio.isEmpty()) << "gio is missing (package libglib2.0-bin)";
    // No % here: GLib checks that the program exists before it undoes the doubled %, so it cannot
    // start a program whose path holds one, however the entry is written.
    const QString folder = Root() + QStringLiteral("/we\"ird' $HOME \\back `id` ~;&|<>*?#()\nline");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + QStringLiteral("/glint watch");
    const QString output = Root() + QStringLiteral("/arguments.txt");
    WriteFile(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$GW_ARGUMENTS\".part\n"
                       "mv \"$GW_ARGUMENTS\".part \"$GW_ARGUMENTS\"\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_EQ(SetAutostartEntry(true, program), QString());

    QProcess launcher;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GW_ARGUMENTS"), output);
    launcher.setProcessEnvironment(environment);
    launcher.start(gio, {QStringLiteral("launch"), EntryFile()});
    ASSERT_TRUE(launcher.waitForFinished(30000));
    ASSERT_EQ(launcher.exitCode(), 0) << launcher.readAllStandardError().toStdString();
    // The launched program runs on its own; about ten seconds at most before this gives up.
    for (int round = 0; round < 100 && !QFileInfo::exists(output); ++round)
        QThread::msleep(100);
    EXPECT_EQ(QString::fromUtf8(ReadFile(output)), program + QStringLiteral("\n-startminimized\n"));
}
