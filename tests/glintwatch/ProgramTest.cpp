#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

namespace {

class ProgramTest : public TDataFolderTest {};

// The program as a user starts it, headless. The data folders appear only after the start-up got past the
// message about a missing library (a modal box would stop it there), so they also show that the program
// found libpictomatch.so beside itself without LD_LIBRARY_PATH.
TEST_F(ProgramTest, StartsHeadlessFindsItsLibraryAndEndsOnTermination) {
    ASSERT_TRUE(QFileInfo(QStringLiteral(GW_PROGRAM)).isExecutable()) << GW_PROGRAM;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(Root()); // not the library's folder
    program.start(QStringLiteral(GW_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(30000)) << program.errorString().toStdString();

    const QString logs = Root() + QStringLiteral("/data/Corvane/Glintwatch/Logs");
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo(logs).isDir() && program.state() == QProcess::Running && waited.elapsed() < 60000)
        program.waitForFinished(100);
    ASSERT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
    ASSERT_TRUE(QFileInfo(logs).isDir()) << "start-up did not get past the library message";
    EXPECT_TRUE(QFileInfo(Root() + QStringLiteral("/data/Corvane/Glintwatch/Search items")).isDir());

    program.terminate();
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}

} // namespace
