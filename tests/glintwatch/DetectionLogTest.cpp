#include "TestSupport.h"

#include "app/core/DetectionLog.h"
#include "app/core/SettingsFolder.h"

#include <QDir>
#include <QFile>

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

TEST_F(DetectionLogTest, FailuresAreSwallowedWithoutWaiting) {
    // A missing folder loses the entry.
    const QString missing = Root() + QStringLiteral("/no such folder/x log.txt");
    AppendLogLine(missing, QStringLiteral("lost"));
    EXPECT_FALSE(QFile::exists(missing));

    // Another writer holding the file keeps this one out.
    LogGlobalError(QStringLiteral("first"));
    const QString global = GetSettingsFolder() + QStringLiteral("Global log.txt");
    const QByteArray before = ReadFile(global);
    EXPECT_EQ(before, QByteArray("\xFF\xFE") + Utf16LE(QStringLiteral("first\r\n")));
    const int other = ::open(global.toLocal8Bit().constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    LogGlobalError(QStringLiteral("lost while locked"));
    ::close(other);
    EXPECT_EQ(ReadFile(global), before);

    // A FIFO in the log's place neither blocks nor is written.
    const QString fifo = GetLogsFolder() + QStringLiteral("fifo log.txt");
    QDir().mkpath(GetLogsFolder());
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    AppendLogLine(fifo, QStringLiteral("lost"));
}
