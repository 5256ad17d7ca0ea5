#include "TestSupport.h"

#include "app/core/AppSettings.h"
#include "app/core/DetectionLog.h"
#include "app/core/SettingsFolder.h"
#include "platform/Profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class DetectionLogTest : public TDataFolderTest {};

QByteArray Utf16LE(const QString& text) {
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

} // namespace

TEST(FormatElapsedTimeTest, HundredthsAreTruncatedAndHoursGrow) {
    const std::pair<int64_t, const char*> cases[] = {
        {1234, "00:00:01.23"},  {5, "00:00:00.00"},          {3723456, "01:02:03.45"},
        {59999, "00:00:59.99"}, {360000000, "100:00:00.00"}, {0, "00:00:00.00"},
    };
    for (const auto& [milliseconds, text] : cases)
        EXPECT_EQ(FormatElapsedTime(milliseconds), QString::fromLatin1(text)) << milliseconds;
}

TEST_F(DetectionLogTest, EntriesAreUtf16WithOneByteOrderMarkAndCrLf) {
    QDir().mkpath(GetLogsFolder());
    const QString file = ItemLogFileName(QStringLiteral("Door: open?"));
    EXPECT_TRUE(file.endsWith(QStringLiteral("/Logs/Door_ open_ log.txt"))) << file.toStdString();
    const QDateTime time(QDate(2026, 12, 16), QTime(14, 5, 6));
    const QString first =
        DetectionLogEntry(dkPicture, QStringLiteral("Door: open?"), 2, 1234,
                          QStringLiteral("Found at position: 10x20 difference: 0\r\n"), time);
    const QString second = DetectionLogEntry(dkChange, QStringLiteral("Door: open?"), 0, 5,
                                             QStringLiteral("Change found at position: 0x0\r\n"), time);
    const QString stamp = LogTimeText(time);
    EXPECT_EQ(
        first,
        stamp + QStringLiteral(" Successful detection: Door: open?\r\nMatch count: 2\r\n"
                               "Processing time: 00:00:01.23\r\nFound at position: 10x20 difference: 0\r\n"));
    EXPECT_EQ(second,
              stamp + QStringLiteral(" Successful change detection: Door: open?\r\n"
                                     "Processing time: 00:00:00.00\r\nChange found at position: 0x0\r\n"));
    AppendLogLine(file, first);
    AppendLogLine(file, second);
    // Entries that end with CR LF are followed by an empty line.
    EXPECT_EQ(ReadFile(file), QByteArray("\xFF\xFE") +
                                  Utf16LE(first + QStringLiteral("\r\n") + second + QStringLiteral("\r\n")));
}

// A log that cannot be written is told once per cause in "Global log.txt", and again when it works, with
// the entries lost meanwhile; the global log's own trouble goes to standard error.
TEST_F(DetectionLogTest, FailuresAreToldOncePerCauseAndWhenTheyEnd) {
    const QString global = GlobalLogFileName();
    const auto lines = [&global] {
        return Utf16LogText(global).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    };
    // A folder that cannot be made: a file stands in its way.
    const QString blocked = Root() + QStringLiteral("/blocked");
    WriteFile(blocked, "a file, not a folder");
    const QString log = blocked + QStringLiteral("/Door log.txt");
    AppendLogLine(log, QStringLiteral("lost 1"));
    AppendLogLine(log, QStringLiteral("lost 2"));
    ASSERT_EQ(lines().size(), 1);
    EXPECT_TRUE(
        lines()[0].endsWith(QStringLiteral(" Cannot write to the log \"") + log +
                            QStringLiteral("\": Not a directory. Its entries are lost until it can be "
                                           "written again.")))
        << lines()[0].toStdString();
    QFile::remove(blocked);
    AppendLogLine(log, QStringLiteral("kept"));
    EXPECT_EQ(Utf16LogText(log), QStringLiteral("kept\r\n"));
    ASSERT_EQ(lines().size(), 2);
    EXPECT_TRUE(lines()[1].endsWith(QStringLiteral(" The log \"") + log +
                                    QStringLiteral("\" can be written again; 2 entries were lost.")))
        << lines()[1].toStdString();

    // Another cause is told again; a file that is no regular file says so.
    const QString fifo = GetLogsFolder() + QStringLiteral("fifo log.txt");
    QDir().mkpath(GetLogsFolder());
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    AppendLogLine(fifo, QStringLiteral("lost"));
    ASSERT_EQ(lines().size(), 3);
    EXPECT_TRUE(lines()[2].contains(QStringLiteral("it is not a regular file"))) << lines()[2].toStdString();

    // The global log itself held by another writer: told on standard error, once; then in the file too.
    const int other = ::open(global.toLocal8Bit().constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    testing::internal::CaptureStderr();
    LogGlobalError(QStringLiteral("lost while locked 1"));
    LogGlobalError(QStringLiteral("lost while locked 2"));
    const std::string stderrText = testing::internal::GetCapturedStderr();
    ::close(other);
    EXPECT_EQ(QString::fromStdString(stderrText).count(QStringLiteral("another program kept it locked")), 1)
        << stderrText;
    LogGlobalError(QStringLiteral("kept"));
    const QStringList after = lines();
    ASSERT_EQ(after.size(), 5);
    EXPECT_EQ(after[3], QStringLiteral("kept"));
    EXPECT_TRUE(after[4].endsWith(QStringLiteral(" can be written again; 2 entries were lost.")));
}

// A name too long for the file system still gets a log, and two such names get two logs.
TEST_F(DetectionLogTest, LongItemNamesGetShortUniqueLogFiles) {
    const QString common = QString(140, QChar(u'\u00E4')) + QStringLiteral("\U0001F6AA"); // 282 bytes
    const QString first = ItemLogFileName(common + QStringLiteral(" front"));
    const QString second = ItemLogFileName(common + QStringLiteral(" back"));
    EXPECT_NE(first, second);
    for (const QString& file : {first, second}) {
        const QString name = QFileInfo(file).fileName();
        EXPECT_LE(QFileInfo(OlderLogFileName(file)).fileName().toUtf8().size(), 255) << name.toStdString();
        EXPECT_TRUE(name.endsWith(QStringLiteral(" log.txt")));
        EXPECT_FALSE(name.contains(QChar::ReplacementCharacter));
        AppendLogLine(file, QStringLiteral("entry"));
        EXPECT_EQ(Utf16LogText(file), QStringLiteral("entry\r\n"));
    }
    EXPECT_FALSE(QFile::exists(GlobalLogFileName()));
    EXPECT_EQ(ItemLogFileName(QStringLiteral("Door")), GetLogsFolder() + QStringLiteral("Door log.txt"));
}

// A log kept under the limit from the settings: the full file moves to its older file, and the name
// handed to commands stays the one it was.
TEST_F(DetectionLogTest, AFullLogMovesToItsOlderFile) {
    WriteFile(Root() + QStringLiteral("/settings.ini"), "[Settings]\nMaximum log size KiB=1\n");
    EXPECT_EQ(LoadLogSizeLimit(TProfile((Root() + QStringLiteral("/settings.ini")).toStdString())), 1024);
    EXPECT_EQ(LoadLogSizeLimit(TProfile((Root() + QStringLiteral("/none.ini")).toStdString())),
              DefaultLogSizeLimit);
    SetLogSizeLimit(1024);
    const QString log = ItemLogFileName(QStringLiteral("Door"));
    const QString entry = QString(200, QChar(u'x'));
    for (int n = 0; n < 4; ++n)
        AppendLogLine(log, entry + QString::number(n));
    SetLogSizeLimit(DefaultLogSizeLimit);
    EXPECT_EQ(OlderLogFileName(log), GetLogsFolder() + QStringLiteral("Door log.old.txt"));
    EXPECT_EQ(Utf16LogText(OlderLogFileName(log)),
              entry + QStringLiteral("0\r\n") + entry + QStringLiteral("1\r\n"));
    EXPECT_EQ(Utf16LogText(log), entry + QStringLiteral("2\r\n") + entry + QStringLiteral("3\r\n"));
    EXPECT_LE(QFileInfo(log).size(), 1024);
}
