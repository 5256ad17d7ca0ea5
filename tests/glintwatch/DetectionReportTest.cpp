#include "TestSupport.h"

#include "app/core/DetectionReport.h"
#include "app/core/SettingsFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

namespace {

class DetectionReportTest : public TDataFolderTest {
protected:
    void SetUp() override {
        TDataFolderTest::SetUp();
        QDir().mkpath(GetLogsFolder());
    }
    static QString Utf16File(const QString& path) {
        const QByteArray bytes = ReadFile(path);
        return bytes.size() < 2 ? QString()
                                : QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2),
                                                     (bytes.size() - 2) / 2);
    }
};

} // namespace

TEST_F(DetectionReportTest, TheItemLogGetsItsEntryOnlyWhenLoggingIsOn) {
    TSearchItemData item;
    item.SearchItemName = QStringLiteral("Door");
    TDetectionReporter reporter;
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

TEST_F(DetectionReportTest, TheAfterScanProgramGetsTheLogPathAsOneArgument) {
    const QString folder = Root() + QStringLiteral("/a folder with 'quotes' and $(spaces)");
    QDir().mkpath(folder);
    const QString received = folder + QStringLiteral("/received.txt");
    const QString program =
        WriteFile(folder + QStringLiteral("/after.sh"),
                  "#!/bin/sh\nd=$(dirname \"$0\")\n"
                  "printf '%s|%s' \"$#\" \"$1\" > \"$d/r.tmp\" && mv \"$d/r.tmp\" \"$d/received.txt\"\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    RunAfterScan(false, program, QStringLiteral("off"));
    RunAfterScan(true, folder + QStringLiteral("/missing.sh"), QStringLiteral("missing"));
    EXPECT_FALSE(QFile::exists(AfterScanLogFileName()));

    RunAfterScan(true, program, QStringLiteral("Door\r\nFound at position: 1x2 difference: 0\r\n"));
    EXPECT_EQ(Utf16File(AfterScanLogFileName()),
              QStringLiteral("Door\r\nFound at position: 1x2 difference: 0\r\n\r\n"));
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(received) && waited.elapsed() < 30000)
        QThread::msleep(20);
    EXPECT_EQ(ReadFile(received), "1|" + AfterScanLogFileName().toUtf8());
}
