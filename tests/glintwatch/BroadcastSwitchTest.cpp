#include "TestSupport.h"

#include "app/core/BroadcastSwitch.h"
#include "app/core/Detector.h"
#include "app/core/PictomatchBinding.h"
#include "app/core/SearchItemList.h"
#include "platform/Broadcast.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <cstdlib>
#include <memory>
#include <optional>

TEST(BroadcastSwitchTest, OnlyAnActivateWhileOffOrADeactivateWhileOnSwitches) {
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
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
        << "no D-Bus session bus: run the tests through scripts/test-session (package dbus)";
    EnsureApplication();
    TScriptedDialogs dialogs;
    TPictomatchBinding binding;
    ASSERT_TRUE(binding.Load(GW_BINARY_DIR "/bin/libpictomatch.so")) << binding.LastError();
    TSearchItemList items;
    items.Append(std::make_unique<TSearchItemData>(), true, iiReady, {}, {}, {});
    TDetector detector(dialogs, binding, items);
    int switches = 0;
    TBroadcastSwitch broadcastSwitch([&detector] { return detector.Status(); },
                                     [&] {
                                         ++switches;
                                         detector.Switch(60000);
                                     });
    QStringList received;
    QObject::connect(&broadcastSwitch, &TBroadcastSwitch::MessageReceived,
                     [&received](const QString& name, bool taken) {
                         received << name + (taken ? QStringLiteral(": taken") : QString());
                     });
    ASSERT_EQ(broadcastSwitch.Start(), QString());

    // One message at a time, each waited for, so the detector's state at its arrival is known.
    const auto send = [&](const char* name) {
        const qsizetype before = received.size();
        EXPECT_EQ(PostBroadcast({name, 0, 0}), "");
        // Gives up after ten seconds, so a lost message fails the test instead of hanging it.
        const QDeadlineTimer deadline(10000);
        while (received.size() == before && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        return detector.Status();
    };
    EXPECT_EQ(send(GlintwatchActivateMessage), asOn);
    EXPECT_EQ(send(GlintwatchActivateMessage), asOn);
    EXPECT_EQ(send("Glintwatch Quit"), asOn);
    EXPECT_EQ(send(GlintwatchDeActivateMessage), asOff);
    EXPECT_EQ(send(GlintwatchDeActivateMessage), asOff);
    EXPECT_EQ(received, (QStringList{"Glintwatch Activate: taken", "Glintwatch Activate", "Glintwatch Quit",
                                     "Glintwatch DeActivate: taken", "Glintwatch DeActivate"}));
    EXPECT_EQ(switches, 2);
    EXPECT_TRUE(dialogs.Calls.empty());
}

TEST(BroadcastSwitchTest, WithoutABusTheProgramGoesOnAndSaysWhy) {
    const std::optional<QByteArray> old = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")
                                              ? std::optional(qgetenv("DBUS_SESSION_BUS_ADDRESS"))
                                              : std::nullopt;
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/gw-test-bus");
    TBroadcastSwitch broadcastSwitch([] { return asOff; }, [] { ADD_FAILURE() << "switched"; });
    EXPECT_EQ(broadcastSwitch.Start(),
              QStringLiteral("Cannot connect to the D-Bus session bus at unix:path=/nonexistent/gw-test-bus: "
                             "No such file or directory"));
    if (old)
        qputenv("DBUS_SESSION_BUS_ADDRESS", *old);
    else
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}
