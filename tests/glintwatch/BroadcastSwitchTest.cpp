/*
 * Tests TBroadcastSwitch, which takes broadcast messages from the D-Bus session bus and calls its
 * switch callback when a message should change the status that its status callback reports. One
 * test checks the rule alone. One runs a real detector on a private bus and posts messages one at
 * a time. One checks the error text when no bus can be reached. One stops and restarts a bus of
 * its own, checking that the loss and the return are logged and that switching works again. Tests
 * that change DBUS_SESSION_BUS_ADDRESS put back its old value, or unset it, at their end.
 */
#include "TestSupport.h"

#include "app/core/BroadcastSwitch.h"
#include "app/core/DetectionLog.h"
#include "app/core/Detector.h"
#include "app/core/PictomatchBinding.h"
#include "app/core/SearchItemList.h"
#include "platform/Broadcast.h"
#include "support/PrivateSessionBus.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>

#include <cstdlib>
#include <memory>
#include <optional>

TEST(BroadcastSwitchTest, OnlyAnActivateWhileOffOrADeactivateWhileOnSwitches) {
    // Only the exact text switches: a change of case or a trailing space makes the message one
    // that is not taken.
    const struct {
        const char* Message;
        TActiveStatus Status;
        bool Switches;
    } cases[] = {
        {"Glintwatch Activate", asOff, true},    {"Glintwatch Activate", asOn, false},
        {"Glintwatch DeActivate", asOn, true},   {"Glintwatch DeActivate", asOff, false},
        {"glintwatch activate", asOff, false},   {"Glintwatch Activate ", asOff, false},
        {"Glintwatch DeActivate", asOff, false}, {"", asOn, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TBroadcastSwitch::Switches(QString::fromUtf8(c.Message), c.Status), c.Switches)
            << c.Message << " while " << (c.Status == asOn ? "on" : "off");
}

TEST(BroadcastSwitchTest, BroadcastsSwitchARunningDetectorOnItsEventLoop) {
    // Of this test alone: other tests' broadcasts would switch this detector too.
    const TPrivateSessionBus bus;
    ASSERT_EQ(bus.Error(), "");
    EnsureApplication();
    TScriptedDialogs dialogs;
    TPictomatchBinding binding;
    // The library is the one built with the project, found through GW_BINARY_DIR. Its error text
    // is shown when it fails to load.
    ASSERT_TRUE(binding.Load(GW_BINARY_DIR "/bin/libpictomatch.so")) << binding.LastError();
    TSearchItemList items;
    items.Append(std::make_unique<TSearchItemData>(), true, iiReady, {}, {}, {});
    TDetector detector(dialogs, binding, items);
    int switches = 0;
    // The status comes from the detector, and a taken message calls Switch on it. The count shows
    // how many messages switched it.
    TBroadcastSwitch broadcastSwitch([&detector] { return detector.Status(); },
                                     [&] {
                                         ++switches;
                                         detector.Switch(60000);
                                     });
    QStringList received;
    // Each arrival is recorded with whether it was taken, so the order of messages and decisions
    // can be compared at the end.
    QObject::connect(&broadcastSwitch, &TBroadcastSwitch::MessageReceived,
                     [&received](const QString& name, bool taken) {
                         received << name + (taken ? QStringLiteral(": taken") : QString());
                     });
    ASSERT_EQ(broadcastSwitch.Start(), QString());

    // One message at a time, each waited for, so the detector's state at its arrival is known.
    const auto send = [&](const char* name) {
        const qsizetype before = received.size();
        // An empty string from PostBroadcast means the message was posted.
        EXPECT_EQ(PostBroadcast({name, 0, 0}), "");
        // Gives up after ten seconds, so a lost message fails the test instead of hanging it.
        const QDeadlineTimer deadline(10000);
        while (received.size() == before && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        // The detector's status after the message was handled, or after the deadline ran out.
        return detector.Status();
    };
    EXPECT_EQ(send(GlintwatchActivateMessage), asOn);
    // A second Activate while already on is received but not taken.
    EXPECT_EQ(send(GlintwatchActivateMessage), asOn);
    // A message the switch does not know is received, and neither switches nor is taken.
    EXPECT_EQ(send("Glintwatch Quit"), asOn);
    EXPECT_EQ(send(GlintwatchDeActivateMessage), asOff);
    EXPECT_EQ(send(GlintwatchDeActivateMessage), asOff);
    EXPECT_EQ(received, (QStringList{"Glintwatch Activate: taken", "Glintwatch Activate", "Glintwatch Quit",
                                     "Glintwatch DeActivate: taken", "Glintwatch DeActivate"}));
    // Two of the five messages switched, and the detector showed no dialog.
    EXPECT_EQ(switches, 2);
    EXPECT_TRUE(dialogs.Calls.empty());
}

TEST(BroadcastSwitchTest, WithoutABusTheProgramGoesOnAndSaysWhy) {
    // Keeps whether the variable was set at all, so that afterwards it can be unset rather than
    // left set to an empty value.
    const std::optional<QByteArray> old = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")
                                              ? std::optional(qgetenv("DBUS_SESSION_BUS_ADDRESS"))
                                              : std::nullopt;
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/gw-test-bus");
    // Any switch here fails the test. Start must fail before a message can arrive.
    TBroadcastSwitch broadcastSwitch([] { return asOff; }, [] { ADD_FAILURE() << "switched"; });
    // Start reports the failure as text, with the address and the system's error, rather than
    // stopping the program.
    EXPECT_EQ(broadcastSwitch.Start(),
              QStringLiteral("Cannot connect to the D-Bus session bus at unix:path=/nonexistent/gw-test-bus: "
                             "No such file or directory"));
    if (old)
        qputenv("DBUS_SESSION_BUS_ADDRESS", *old);
    else
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

namespace {

// A session bus of the test's own at a fixed address, so that it can end and come back where it was.
class TTestBus {
public:
    // The socket path is kept so that every Start binds the same address.
    explicit TTestBus(const QString& socket) : FSocket(socket) {}
    ~TTestBus() { Stop(); }
    // Starts dbus-daemon on the socket and waits until it prints its address on standard output
    // (--print-address=1). It returns false with error set when the start or the address does not
    // come within ten seconds.
    bool Start(QString& error) {
        QFile::remove(FSocket); // a socket left by the bus before
        FProcess.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--nopidfile"), QStringLiteral("--address=unix:path=") + FSocket,
                        QStringLiteral("--print-address=1")});
        if (!FProcess.waitForStarted(10000)) {
            error = QStringLiteral("dbus-daemon is missing (package dbus)");
            return false;
        }
        if (!FProcess.waitForReadyRead(10000)) {
            error = QStringLiteral("dbus-daemon gave no address: ") +
                    QString::fromUtf8(FProcess.readAllStandardError());
            return false;
        }
        return true;
    }
    // Does nothing once the daemon is stopped, so the destructor may call it after a test has
    // called Stop itself.
    void Stop() {
        if (FProcess.state() == QProcess::NotRunning)
            return;
        // Kills the daemon and waits up to five seconds for it to end, so the bus is gone before
        // the test goes on.
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }

private:
    QString FSocket;
    QProcess FProcess;
};

// Gives the test a data folder of its own for the socket and the global log.
class BroadcastReconnectTest : public TDataFolderTest {};

} // namespace

// The session bus restarting: the loss and the return are logged, and the switch tools work again.
TEST_F(BroadcastReconnectTest, ALostBusIsSoughtAgainAndTheSwitchWorksOnceItIsBack) {
    EnsureApplication();
    const std::optional<QByteArray> old = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")
                                              ? std::optional(qgetenv("DBUS_SESSION_BUS_ADDRESS"))
                                              : std::nullopt;
    const QString socket = Root() + QStringLiteral("/bus");
    // The program is pointed at this socket before the switch starts, so it connects here and
    // seeks the bus here again after the loss.
    qputenv("DBUS_SESSION_BUS_ADDRESS", QFile::encodeName(QStringLiteral("unix:path=") + socket));
    TTestBus bus(socket);
    QString error;
    ASSERT_TRUE(bus.Start(error)) << error.toStdString();

    // The status is a local flag that the switch callback flips. No detector is needed to see that
    // switching works again.
    TActiveStatus status = asOff;
    int switches = 0;
    TBroadcastSwitch broadcastSwitch([&status] { return status; },
                                     [&] {
                                         ++switches;
                                         status = status == asOn ? asOff : asOn;
                                     });
    ASSERT_EQ(broadcastSwitch.Start(), QString());
    // The global log is read as UTF-16 text, with lines ending in \r\n.
    const auto globalLog = [] { return Utf16LogText(GlobalLogFileName()); };

    bus.Stop();
    // Waits up to twenty seconds for the switch to notice that the bus is gone.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !broadcastSwitch.Connected(); }, 20000));
    EXPECT_TRUE(globalLog().contains(QStringLiteral("The connection to the D-Bus session bus was lost")))
        << globalLog().toStdString();

    // The same socket path again, so the bus comes back at the address the switch is seeking.
    ASSERT_TRUE(bus.Start(error)) << error.toStdString();
    ASSERT_TRUE(ProcessEventsUntil([&] { return broadcastSwitch.Connected(); }, 30000));
    EXPECT_TRUE(globalLog().contains(QStringLiteral("The D-Bus session bus is back")));
    // Exactly two lines, the loss and the return, each logged once however often reconnecting was
    // tried.
    EXPECT_EQ(globalLog().count(QStringLiteral("\r\n")), 2) << globalLog().toStdString();

    // Activate while the status is off must switch it once through the callback.
    EXPECT_EQ(PostBroadcast({GlintwatchActivateMessage, 0, 0}), "");
    EXPECT_TRUE(ProcessEventsUntil([&] { return switches == 1; }, 10000));
    EXPECT_EQ(status, asOn);
    if (old)
        qputenv("DBUS_SESSION_BUS_ADDRESS", *old);
    else
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}
