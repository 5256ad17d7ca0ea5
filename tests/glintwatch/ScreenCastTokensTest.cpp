// The screencast restore tokens kept in the settings folder: read like every other file of the program.
#include "TestSupport.h"

#include "app/capture/ScreenCastSession.h"
#include "app/core/DesktopCapture.h"

#include <QFile>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class ScreenCastTokensTest : public TDataFolderTest {};

TEST_F(ScreenCastTokensTest, ARegularFileGivesItsLinesAndAnythingElseNone) {
    const QString name = GetScreenCastTokenFileName();
    WriteFile(name, "first\n\n third \n\n");
    EXPECT_EQ(TScreenCastSession::ReadTokens(name),
              (QStringList{QStringLiteral("first"), QString(), QStringLiteral("third")}));
    // Tokens are short: a long file is not ours.
    WriteFile(name, QByteArray(100 * 1024, 'x'));
    EXPECT_TRUE(TScreenCastSession::ReadTokens(name).isEmpty());
    EXPECT_TRUE(TScreenCastSession::ReadTokens(Root() + QStringLiteral("/none")).isEmpty());
}

TEST_F(ScreenCastTokensTest, AFifoInTheFilesPlaceIsNotWaitedOn) {
    const QString name = GetScreenCastTokenFileName();
    QFile::remove(name);
    ASSERT_EQ(::mkfifo(name.toLocal8Bit().constData(), 0600), 0);
    // Without a writer, an open that waits would wait for good: after a long while a writer comes, so the
    // test ends and tells.
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::atomic<bool> rescued = false;
    std::thread rescuer([&] {
        std::unique_lock hold(lock);
        if (ended.wait_for(hold, std::chrono::seconds(60), [&] { return done; }))
            return;
        rescued = true;
        const int fd = ::open(name.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    });
    const QStringList tokens = TScreenCastSession::ReadTokens(name);
    {
        const std::lock_guard hold(lock);
        done = true;
    }
    ended.notify_one();
    rescuer.join();
    EXPECT_FALSE(rescued) << "the token file's FIFO was waited on";
    EXPECT_TRUE(tokens.isEmpty());
}

} // namespace
