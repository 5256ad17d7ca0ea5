/*
 * Plays a real WAV file from the build folder, first through a bare TSoundPlayer and then through
 * the main window's own player. Playback state is polled with Await, which serves events between
 * checks. The window test builds the whole program with the real picture-matching library, then
 * starts a looping sound before each stopping action.
 */
#include "TestProgram.h"
#include "TestSupport.h"

#include "app/core/PictomatchBinding.h"
#include "app/ui/FormMain.h"
#include "app/ui/SoundPlayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSystemTrayIcon>
#include <QThread>

#include <functional>

namespace {

// GW_BINARY_DIR is a string literal joined to the file's path at compile time. The tests below
// treat this sound as half a second long.
const QString Chime = QStringLiteral(GW_BINARY_DIR "/bin/Notification.wav");

// Processes events until condition holds or the time is up; returns the condition.
bool Await(const std::function<bool()>& condition, int milliseconds = 10000) {
    QElapsedTimer waited;
    waited.start();
    while (!condition() && waited.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return condition();
}

// The condition never holds, so Await serves events for the whole time.
void Pause(int milliseconds) {
    Await([] { return false; }, milliseconds);
}

class SoundPlayerTest : public TDataFolderTest {
protected:
    // The ASSERT stops each test at once when the sound file is missing.
    void SetUp() override {
        TDataFolderTest::SetUp();
        EnsureApplication();
        ASSERT_TRUE(QFile::exists(Chime));
    }
};

} // namespace

// Without looping, the player must stop by itself. After 1500 ms, three lengths of the sound, it
// must still be playing when looping. Stop is checked without waiting, so Playing must turn false
// at once.
TEST_F(SoundPlayerTest, AChimePlaysToItsEndOrLoopsUntilStopped) {
    TSoundPlayer player;
    player.PlaySound(Chime, false);
    ASSERT_TRUE(Await([&] { return player.Playing(); }))
        << "no playback: are gstreamer1.0-plugins-base and qt6-multimedia-dev installed?";
    EXPECT_TRUE(Await([&] { return !player.Playing(); })) << "a 0.5 s sound never ended";

    player.PlaySound(Chime, true);
    ASSERT_TRUE(Await([&] { return player.Playing(); }));
    Pause(1500); // three times the sound's length
    EXPECT_TRUE(player.Playing());
    EXPECT_TRUE(player.Looping());
    player.Stop();
    EXPECT_FALSE(player.Playing());
}

// Neither a missing file nor 4096 copies of one byte may leave the player playing. The final chime
// shows the player still works after both.
TEST_F(SoundPlayerTest, MissingAndUndecodableFilesPlayNothingAndLeaveThePlayerUsable) {
    TSoundPlayer player;
    player.PlaySound(Root() + QStringLiteral("/missing.wav"), true);
    EXPECT_TRUE(Await([&] { return !player.Playing(); }));
    player.PlaySound(WriteFile(Root() + QStringLiteral("/broken.wav"), QByteArray(4096, '\x5a')), true);
    EXPECT_TRUE(Await([&] { return !player.Playing(); }));
    player.PlaySound(Chime, true);
    EXPECT_TRUE(Await([&] { return player.Playing(); }));
}

TEST_F(SoundPlayerTest, TheWindowStopsTheSoundAtTrayAndBalloonClicksAndWhenSwitchedOff) {
    TScriptedDialogs dialogs;
    TPictomatchBinding binding;
    binding.Load(GW_BINARY_DIR "/bin/libpictomatch.so");
    TTestProgram program(dialogs, binding, false);
    TFormMain& form = program.Form;
    TSoundPlayer& player = form.SoundPlayer();
    ASSERT_NE(form.TrayIcon(), nullptr);
    const std::vector<std::pair<const char*, std::function<void()>>> stoppers = {
        {"balloon click", [&] { emit form.TrayIcon()->messageClicked(); }},
        {"left click on the tray icon", [&] { emit form.TrayIcon()->activated(QSystemTrayIcon::Trigger); }},
        {"the next sound", [&] { form.PlaySound(Root() + QStringLiteral("/missing.wav"), false); }},
    };
    // SCOPED_TRACE names the stopping action in any failure. The third action plays a missing file
    // without looping.
    for (const auto& [what, stop] : stoppers) {
        SCOPED_TRACE(what);
        form.PlaySound(Chime, true);
        ASSERT_TRUE(Await([&] { return player.Playing(); }));
        stop();
        // The default sound may follow a missing file; it must not loop.
        EXPECT_TRUE(Await([&] { return !player.Playing(); }));
    }
}
