/*
 * Runs the built program, GW_PROGRAM, as a separate process on Qt's offscreen platform and watches
 * the data folders and logs it writes under Root(). One test checks that it starts with
 * LD_LIBRARY_PATH removed, gets far enough to create its folders, and exits with code 0 when
 * terminated. The other writes two search items and a one-second scan interval, gives the program
 * a BMP as the desktop through GLINTWATCH_CAPTURE_FILE, and reads each item's log for a picture
 * detection and then a change detection. Both wait by polling waitForFinished(100), so a program
 * that dies ends the wait at once.
 */
#include "TestSupport.h"

#include "support/TestBmp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <functional>

namespace {

class ProgramTest : public TDataFolderTest {};

// The program as a user starts it, headless. The data folders appear only after the start-up got past the
// message about a missing library (a modal box would stop it there), so they also show that the program
// found libpictomatch.so.1 beside itself without LD_LIBRARY_PATH.
TEST_F(ProgramTest, StartsHeadlessFindsItsLibraryAndEndsOnTermination) {
    // Checked first so a missing build gives a clear message.
    ASSERT_TRUE(QFileInfo(QStringLiteral(GW_PROGRAM)).isExecutable()) << GW_PROGRAM;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Removed so the library can only be found without the variable.
    environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
    program.setProcessEnvironment(environment);
    // Working directory is the test folder, so the library cannot be found through it.
    program.setWorkingDirectory(Root()); // not the library's folder
    program.start(QStringLiteral(GW_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(30000)) << program.errorString().toStdString();

    const QString logs = Root() + QStringLiteral("/data/Corvane/Glintwatch/Logs");
    QElapsedTimer waited;
    waited.start();
    // Stops on the Logs folder appearing, the program exiting, or 60 s.
    while (!QFileInfo(logs).isDir() && program.state() == QProcess::Running && waited.elapsed() < 60000)
        program.waitForFinished(100);
    // Checked before the folder so an early exit shows the program's standard error.
    ASSERT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
    ASSERT_TRUE(QFileInfo(logs).isDir()) << "start-up did not get past the library message";
    EXPECT_TRUE(QFileInfo(Root() + QStringLiteral("/data/Corvane/Glintwatch/Search items")).isDir());

    // On Unix terminate sends SIGTERM, and the program must answer it with a normal exit and code
    // 0.
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}

// Switched on at start, with a picture item and a change item, on a desktop read from a file: the program
// logs each detection at its exact place, also after the desktop changed under it.
TEST_F(ProgramTest, StartedMinimisedItDetectsAndLogsUntilTerminated) {
    std::vector<uint32_t> desktop(64 * 48);
    // A fixed pattern derived from each pixel's index, with the top byte set; the Door picture cut
    // from it must be found exactly once.
    for (size_t i = 0; i < desktop.size(); ++i)
        desktop[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    // The 8x8 block at columns 30 to 37 and rows 20 to 27, so Door must be found at 30x20.
    std::vector<uint32_t> picture;
    for (int y = 20; y < 28; ++y)
        for (int x = 30; x < 38; ++x)
            picture.push_back(desktop[static_cast<size_t>(y) * 64 + x]);
    const QString desktopFile = Root() + QStringLiteral("/desktop.bmp");
    WriteFile(desktopFile, QByteArray::fromStdString(EncodeBmp32(64, 48, desktop)));
    WriteFile(Root() + QStringLiteral("/door.bmp"), QByteArray::fromStdString(EncodeBmp32(8, 8, picture)));
    WriteFile(ItemsFolder() + QStringLiteral("Door.gwsi"),
              "[Settings]\nSearch item name=Door\nActive=1\nLog=1\nPlay sound=0\nPop-up dialog=0\n"
              "Pop-up notification=0\nSearch picture file name=" +
                  (Root() + QStringLiteral("/door.bmp")).toUtf8() + "\n");
    // A change item limited to the 10x10 area at the top-left corner; the edit below falls inside
    // it.
    WriteFile(ItemsFolder() + QStringLiteral("Corner.gwsi"),
              "[Settings]\nSearch item name=Corner\nActive=1\nLog=1\nPlay sound=0\nPop-up dialog=0\n"
              "Pop-up notification=0\nDetect type=1\nCrop search screen=1\nSearch screen left=0\n"
              "Search screen top=0\nSearch screen width=10\nSearch screen height=10\n");
    // Scans every second, so each wait below needs only a few scans.
    WriteFile(Root() + QStringLiteral("/data/Corvane/Glintwatch/glintwatch.ini"),
              "[Settings]\nScan interval minutes=0\nScan interval seconds=1\n");

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("GLINTWATCH_CAPTURE_FILE"), desktopFile);
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(GW_PROGRAM), {QStringLiteral("-startminimized")});
    ASSERT_TRUE(program.waitForStarted(30000)) << program.errorString().toStdString();

    const QString logs = Root() + QStringLiteral("/data/Corvane/Glintwatch/Logs/");
    const auto logText = [&](const QString& name) {
        const QByteArray bytes = ReadFile(logs + name + QStringLiteral(" log.txt"));
        // Files shorter than two bytes count as empty; otherwise the first two bytes are skipped
        // and the rest read as UTF-16.
        return bytes.size() < 2 ? QString()
                                : QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2),
                                                     (bytes.size() - 2) / 2);
    };
    // Returns done() once more after the loop, so a timeout or an exit gives false.
    const auto waitFor = [&](const std::function<bool()>& done) {
        QElapsedTimer waited;
        waited.start();
        while (!done() && program.state() == QProcess::Running && waited.elapsed() < 60000)
            program.waitForFinished(100);
        return done();
    };
    // A blank line ends a complete Door entry, so the checks below read it whole.
    ASSERT_TRUE(waitFor([&] { return logText(QStringLiteral("Door")).contains(QStringLiteral("\r\n\r\n")); }))
        << program.readAllStandardError().toStdString();
    const QString door = logText(QStringLiteral("Door"));
    EXPECT_TRUE(
        door.contains(QStringLiteral(" Successful detection: Door\r\nMatch count: 1\r\nProcessing time: ")));
    EXPECT_TRUE(door.contains(QStringLiteral("\r\nFound at position: 30x20 difference: 0\r\n\r\n")));
    // The Corner area has not changed yet, so its log must still be empty.
    EXPECT_TRUE(logText(QStringLiteral("Corner")).isEmpty()); // unchanged so far

    // Pixel (5, 5) lies inside Corner's 10x10 area, so rewriting the desktop file triggers its
    // change detection.
    desktop[5 * 64 + 5] = 0xFFFFFFFFu;
    WriteFile(desktopFile, QByteArray::fromStdString(EncodeBmp32(64, 48, desktop)));
    ASSERT_TRUE(waitFor([&] { return !logText(QStringLiteral("Corner")).isEmpty(); }));
    EXPECT_TRUE(logText(QStringLiteral("Corner"))
                    .contains(QStringLiteral(" Successful change detection: Corner\r\nProcessing time: ")));
    EXPECT_TRUE(
        logText(QStringLiteral("Corner")).contains(QStringLiteral("\r\nChange found at position: 0x0\r\n")));

    program.terminate();
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

} // namespace
