// The product as a user runs it: the built programs on an X server with a window manager and a tray host,
// inside the test's D-Bus session, detecting a picture shown on the screen and switched by the tools.
#include "TestSupport.h"

#include "support/SmtpTestServer.h"
#include "support/TestBmp.h"
#include "support/XTestDisplay.h"

#include "common/FreeImageLoader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QThread>

#include <xcb/xcb.h>

#include <functional>
#include <memory>

namespace {

struct TFree {
    void operator()(void* block) const { std::free(block); }
};
template <typename T> using TReply = std::unique_ptr<T, TFree>;

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    const TReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

QString WindowClass(xcb_connection_t* connection, xcb_window_t window) {
    const TReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
        nullptr));
    if (!reply)
        return {};
    // Instance and class, each ended by a zero.
    return QString::fromLatin1(static_cast<const char*>(xcb_get_property_value(reply.get())),
                               xcb_get_property_value_length(reply.get()))
        .replace(QChar(0), QChar(u' '))
        .trimmed();
}

// The windows of a program (by WM_CLASS) that sit inside the tray host's panel: its embedded tray icons.
// -1 while no tray host owns the tray selection.
int EmbeddedTrayIcons(const std::string& display, const QString& programClass) {
    const TXcbConnection connection(xcb_connect(display.c_str(), nullptr));
    if (xcb_connection_has_error(connection.get()) != 0)
        return -1;
    xcb_connection_t* c = connection.get();
    const TReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        c, xcb_get_selection_owner(c, Atom(c, "_NET_SYSTEM_TRAY_S0")), nullptr));
    if (!owner || owner->owner == XCB_WINDOW_NONE)
        return -1;
    int found = 0;
    const std::function<void(xcb_window_t, bool)> walk = [&](xcb_window_t window, bool inHost) {
        const TReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree)
            return;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            const QString windowClass = WindowClass(c, children[i]);
            if (inHost && windowClass.contains(programClass, Qt::CaseInsensitive))
                ++found;
            walk(children[i], inHost || windowClass.contains(QStringLiteral("trayer"), Qt::CaseInsensitive));
        }
    };
    walk(xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, false);
    return found;
}

// The titles of the program's windows that are on the screen and managed by the window manager (a box, the
// main window); tray icons and override-redirect windows (a balloon, a tool tip) are left out.
QStringList ShownProgramWindows(const std::string& display, const QString& programClass) {
    const TXcbConnection connection(xcb_connect(display.c_str(), nullptr));
    QStringList shown;
    if (xcb_connection_has_error(connection.get()) != 0)
        return {QStringLiteral("(no X connection)")};
    xcb_connection_t* c = connection.get();
    const std::function<void(xcb_window_t, bool)> walk = [&](xcb_window_t window, bool inHost) {
        const TReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree)
            return;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            const QString windowClass = WindowClass(c, children[i]);
            const TReply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr));
            if (!inHost && attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                attributes->override_redirect == 0 &&
                windowClass.contains(programClass, Qt::CaseInsensitive)) {
                const TReply<xcb_get_property_reply_t> name(xcb_get_property_reply(
                    c, xcb_get_property(c, 0, children[i], Atom(c, "_NET_WM_NAME"), XCB_ATOM_ANY, 0, 256),
                    nullptr));
                shown << (name ? QString::fromUtf8(
                                     static_cast<const char*>(xcb_get_property_value(name.get())),
                                     xcb_get_property_value_length(name.get()))
                               : QString());
            }
            walk(children[i], inHost || windowClass.contains(QStringLiteral("trayer"), Qt::CaseInsensitive));
        }
    };
    walk(xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, false);
    return shown;
}

bool TrayHostReady(const std::string& display) {
    return EmbeddedTrayIcons(display, QStringLiteral("glintwatch")) >= 0;
}

class EndToEndTest : public TDataFolderTest {
protected:
    void SetUp() override {
        TDataFolderTest::SetUp();
        std::string error;
        ASSERT_TRUE(FServer.Start("1024x768x24", error)) << error;
        FEnvironment = QProcessEnvironment::systemEnvironment();
        // A session bus of this test's own: the switch tools reach every detector on their bus, and the
        // other tests' detectors and receivers must not hear ours.
        QProcess& bus = *FProcesses.emplace_back(std::make_unique<QProcess>());
        bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                  QStringLiteral("--print-address=1")});
        ASSERT_TRUE(bus.waitForStarted(10000)) << "dbus-daemon missing (package dbus)";
        ASSERT_TRUE(WaitFor([&] { return bus.waitForReadyRead(100) || bus.canReadLine(); }, 10000));
        const QString busAddress = QString::fromUtf8(bus.readLine()).trimmed();
        ASSERT_FALSE(busAddress.isEmpty()) << "dbus-daemon gave no address";
        FEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        FEnvironment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(FServer.Name()));
        FEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        FEnvironment.remove(QStringLiteral("GLINTWATCH_CAPTURE_FILE"));
        StartHelper(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")}, "openbox");
        StartHelper(QStringLiteral("trayer"),
                    {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                     QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                     QStringLiteral("--height"), QStringLiteral("24"), QStringLiteral("--SetDockType"),
                     QStringLiteral("true")},
                    "trayer");
        ASSERT_TRUE(WaitFor([&] { return TrayHostReady(FServer.Name()); }, 20000))
            << "the tray host took no tray selection";
    }

    void TearDown() override {
        // The detectors first, the bus and the desktop last.
        for (auto process = FProcesses.rbegin(); process != FProcesses.rend(); ++process) {
            (*process)->terminate();
            if (!(*process)->waitForFinished(10000))
                (*process)->kill();
            (*process)->waitForFinished(5000);
        }
        FProcesses.clear();
        FServer.Stop();
        TDataFolderTest::TearDown();
    }

    void StartHelper(const QString& program, const QStringList& arguments, const char* package) {
        QProcess& process = *FProcesses.emplace_back(std::make_unique<QProcess>());
        process.setProcessEnvironment(FEnvironment);
        process.start(program, arguments);
        ASSERT_TRUE(process.waitForStarted(10000))
            << program.toStdString() << " missing (package " << package << ")";
    }

    // A detector with its own data folder below the test's root.
    QProcess& StartDetector(const QString& name, const QProcessEnvironment& extra = {}) {
        QProcessEnvironment environment = FEnvironment;
        for (const QString& key : extra.keys())
            environment.insert(key, extra.value(key));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), DataHome(name));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           Root() + QStringLiteral("/") + name + QStringLiteral("-config"));
        QProcess& process = *FProcesses.emplace_back(std::make_unique<QProcess>());
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(GW_PROGRAM), {QStringLiteral("-startminimized")});
        EXPECT_TRUE(process.waitForStarted(30000)) << process.errorString().toStdString();
        return process;
    }

    QString DataHome(const QString& name) const {
        return Root() + QStringLiteral("/") + name + QStringLiteral("-data");
    }
    QString DataFolder(const QString& name) const {
        return DataHome(name) + QStringLiteral("/Corvane/Glintwatch/");
    }

    QString LogText(const QString& detector, const QString& item) const {
        const QByteArray bytes =
            ReadFile(DataFolder(detector) + QStringLiteral("Logs/") + item + QStringLiteral(" log.txt"));
        return bytes.size() < 2 ? QString()
                                : QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2),
                                                     (bytes.size() - 2) / 2);
    }

    static bool WaitFor(const std::function<bool()>& done, int milliseconds) {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < milliseconds)
            QThread::msleep(100);
        return done();
    }

    // Runs a switch tool as a user would; it prints nothing and ends with 0.
    static void RunTool(const char* path, const QProcessEnvironment& environment) {
        QProcess tool;
        tool.setProcessEnvironment(environment);
        tool.start(QString::fromUtf8(path), {QStringLiteral("ignored")});
        ASSERT_TRUE(tool.waitForFinished(30000)) << path;
        EXPECT_EQ(tool.exitCode(), 0);
        EXPECT_EQ(tool.readAllStandardOutput(), QByteArray()) << path;
    }

    TTestXServer FServer;
    QProcessEnvironment FEnvironment;
    std::vector<std::unique_ptr<QProcess>> FProcesses;
};

constexpr int16_t DoorX = 300;
constexpr int16_t DoorY = 200;
constexpr uint16_t DoorSize = 32;

TEST_F(EndToEndTest, TwoDetectorsFindThePictureAndAreSwitchedOffAndOnByTheTools) {
    // The picture on the screen, and its file, pixel for pixel.
    const std::vector<uint32_t> pattern = TestPattern(DoorSize, DoorSize, 7);
    std::vector<uint32_t> picture;
    for (const uint32_t pixel : pattern)
        picture.push_back(0xFF000000u | (pixel & 0xFFFFFFu));
    TTestWindow door(FServer.Name(), DoorX, DoorY, DoorSize, DoorSize);
    ASSERT_EQ(door.Error(), "");
    door.Show(pattern);
    const QString doorFile = WriteFile(Root() + QStringLiteral("/door picture.bmp"),
                                       QByteArray::fromStdString(EncodeBmp32(DoorSize, DoorSize, picture)));

    // Mail goes to a server on this machine.
    TSmtpTestServer mailServer;
    QString mailError;
    ASSERT_TRUE(mailServer.Start(TSmtpServerMode::smPlain, mailError)) << mailError.toStdString();

    const QStringList detectors{QStringLiteral("first"), QStringLiteral("second")};
    for (const QString& name : detectors) {
        QDir().mkpath(DataFolder(name) + QStringLiteral("Search items"));
        WriteFile(DataFolder(name) + QStringLiteral("Search items/Door.gwsi"),
                  "[Settings]\nSearch item name=Door\nActive=1\nLog=1\nPlay sound=0\nPop-up dialog=0\n"
                  "Pop-up notification=1\nSend e-mail=1\nSend e-mail only once=1\nAttach screenshot=1\n"
                  "E-mail from name=Watch Post\nE-mail from=watch@example.com\nE-mail to=" +
                      name.toUtf8() +
                      "@example.com\nE-mail Subject=Glintwatch notification\nSearch picture file name=" +
                      doorFile.toUtf8() + "\n");
        // A change item over the place where a window appears later.
        WriteFile(DataFolder(name) + QStringLiteral("Search items/Corner.gwsi"),
                  "[Settings]\nSearch item name=Corner\nActive=1\nLog=1\nPlay sound=0\nPop-up dialog=0\n"
                  "Pop-up notification=0\nDetect type=1\nReport only once=1\nCrop search screen=1\n"
                  "Search screen left=600\nSearch screen top=500\nSearch screen width=100\n"
                  "Search screen height=100\n");
        WriteFile(
            DataFolder(name) + QStringLiteral("glintwatch.ini"),
            "[Settings]\nScan interval minutes=0\nScan interval seconds=1\n[SMTP]\nHost name=127.0.0.1\n"
            "Port=" +
                QByteArray::number(mailServer.Port()) + "\nSecurity=0\n");
    }
    QProcess& first = StartDetector(detectors[0]);
    QProcess& second = StartDetector(detectors[1]);

    const QString found =
        QStringLiteral("\r\nFound at position: %1x%2 difference: 0\r\n").arg(DoorX).arg(DoorY);
    for (const QString& name : detectors)
        ASSERT_TRUE(WaitFor([&] { return LogText(name, QStringLiteral("Door")).contains(found); }, 60000))
            << name.toStdString() << " logged: " << LogText(name, QStringLiteral("Door")).toStdString();
    EXPECT_TRUE(LogText(detectors[0], QStringLiteral("Door"))
                    .contains(QStringLiteral(" Successful detection: Door\r\nMatch count: 1\r\n")));

    // One mail from each, with the screenshot of the whole screen, sent once only.
    ASSERT_TRUE(WaitFor([&] { return mailServer.MessageCount() >= 2; }, 30000))
        << mailServer.MessageCount() << " mails received";
    ASSERT_TRUE(LoadFreeImage()) << "FreeImage is needed to read the screenshot (package libfreeimage3)";
    for (int n = 1; n <= 2; ++n) {
        const QJsonObject mail = mailServer.Message(n);
        EXPECT_EQ(mail[QStringLiteral("headers")].toObject()[QStringLiteral("Subject")].toString(),
                  QStringLiteral("Glintwatch notification - Door"));
        const QJsonArray parts = mail[QStringLiteral("parts")].toArray();
        ASSERT_EQ(parts.size(), 2);
        EXPECT_TRUE(parts[0].toObject()[QStringLiteral("text")].toString().contains(found.trimmed()));
        const QJsonObject screenshot = parts[1].toObject();
        EXPECT_EQ(screenshot[QStringLiteral("filename")].toString(), QStringLiteral("Screenshot.png"));
        const QByteArray png =
            QByteArray::fromBase64(screenshot[QStringLiteral("data")].toString().toLatin1());
        TBitmap32 decoded;
        ASSERT_TRUE(LoadPictureMemory(png.constData(), static_cast<uint64_t>(png.size()), decoded));
        EXPECT_EQ(decoded.Width(), 1024);
        EXPECT_EQ(decoded.Height(), 768);
    }

    // Each detector's icon sits on the tray host.
    EXPECT_TRUE(
        WaitFor([&] { return EmbeddedTrayIcons(FServer.Name(), QStringLiteral("glintwatch")) >= 2; }, 20000))
        << EmbeddedTrayIcons(FServer.Name(), QStringLiteral("glintwatch")) << " tray icons of the program";

    // A change inside the change item's area.
    EXPECT_TRUE(LogText(detectors[0], QStringLiteral("Corner")).isEmpty());
    TTestWindow cover(FServer.Name(), 620, 520, 20, 20);
    ASSERT_EQ(cover.Error(), "");
    cover.Show(TestPattern(20, 20, 3));
    for (const QString& name : detectors)
        EXPECT_TRUE(WaitFor(
            [&] {
                return LogText(name, QStringLiteral("Corner"))
                    .contains(QStringLiteral("Change found at position: "));
            },
            20000))
            << name.toStdString();

    // Once means once while the detector stays on (switching it on again allows the next one).
    EXPECT_EQ(mailServer.MessageCount(), 2) << "a mail was sent twice although once was asked";

    // Off: after the scan under way, nothing more is written for several intervals.
    RunTool(GW_DEACTIVATE_TOOL, FEnvironment);
    QThread::msleep(1500);
    const qsizetype firstOff = LogText(detectors[0], QStringLiteral("Door")).size();
    const qsizetype secondOff = LogText(detectors[1], QStringLiteral("Door")).size();
    QThread::msleep(3500);
    EXPECT_EQ(LogText(detectors[0], QStringLiteral("Door")).size(), firstOff);
    EXPECT_EQ(LogText(detectors[1], QStringLiteral("Door")).size(), secondOff);
    // A second "off" changes nothing.
    RunTool(GW_DEACTIVATE_TOOL, FEnvironment);
    QThread::msleep(2500);
    EXPECT_EQ(LogText(detectors[0], QStringLiteral("Door")).size(), firstOff);

    // On again: entries resume in both.
    RunTool(GW_ACTIVATE_TOOL, FEnvironment);
    EXPECT_TRUE(
        WaitFor([&] { return LogText(detectors[0], QStringLiteral("Door")).size() > firstOff; }, 20000));
    EXPECT_TRUE(
        WaitFor([&] { return LogText(detectors[1], QStringLiteral("Door")).size() > secondOff; }, 20000));

    // A session's end: both end cleanly.
    for (QProcess* process : {&first, &second}) {
        process->terminate();
        ASSERT_TRUE(process->waitForFinished(30000));
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process->exitCode(), 0);
    }
}

// Left alone with a mail server that is down, silent or closing in the middle of DATA, the detector keeps
// detecting at its interval, puts one line per failure into "Global log.txt", shows no box, and delivers the
// next message once the server is back.
TEST_F(EndToEndTest, AFailingMailServerNeverStopsTheWatching) {
    const std::vector<uint32_t> pattern = TestPattern(DoorSize, DoorSize, 11);
    std::vector<uint32_t> picture;
    for (const uint32_t pixel : pattern)
        picture.push_back(0xFF000000u | (pixel & 0xFFFFFFu));
    TTestWindow door(FServer.Name(), DoorX, DoorY, DoorSize, DoorSize);
    ASSERT_EQ(door.Error(), "");
    door.Show(pattern);
    const QString doorFile = WriteFile(Root() + QStringLiteral("/door.bmp"),
                                       QByteArray::fromStdString(EncodeBmp32(DoorSize, DoorSize, picture)));
    const QString name = QStringLiteral("watcher");
    const int port = UnusedLocalPort();
    QDir().mkpath(DataFolder(name) + QStringLiteral("Search items"));
    WriteFile(DataFolder(name) + QStringLiteral("Search items/Door.gwsi"),
              "[Settings]\nSearch item name=Door\nActive=1\nLog=1\nPlay sound=0\nPop-up dialog=0\n"
              "Pop-up notification=0\nSend e-mail=1\nSend e-mail only once=1\nAttach screenshot=0\n"
              "E-mail from=watch@example.com\nE-mail to=door@example.com\n"
              "E-mail Subject=Glintwatch notification\nSearch picture file name=" +
                  doorFile.toUtf8() + "\n");
    WriteFile(DataFolder(name) + QStringLiteral("glintwatch.ini"),
              "[Settings]\nScan interval minutes=0\nScan interval seconds=1\n[SMTP]\nHost name=127.0.0.1\n"
              "Port=" +
                  QByteArray::number(port) + "\nSecurity=0\n");
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("GLINTWATCH_SMTP_TIMEOUT_MS"), QStringLiteral("4000"));
    QProcess& detector = StartDetector(name, extra);

    const auto detections = [&] {
        return LogText(name, QStringLiteral("Door")).count(QStringLiteral(" Successful detection: Door"));
    };
    const auto mailLines = [&] {
        const QByteArray bytes = ReadFile(DataFolder(name) + QStringLiteral("Global log.txt"));
        const QString text =
            bytes.size() < 2 ? QString()
                             : QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2),
                                                  (bytes.size() - 2) / 2);
        return text.split(QStringLiteral("\r\n")).filter(QStringLiteral(" E-mail for \"Door\" not sent: "));
    };
    // The e-mail is asked for again with each switch on ("send only once" holds until then).
    const auto switchOffAndOn = [&] {
        RunTool(GW_DEACTIVATE_TOOL, FEnvironment);
        RunTool(GW_ACTIVATE_TOOL, FEnvironment);
    };

    const TSmtpServerMode failures[] = {TSmtpServerMode::smPlain /* down */, TSmtpServerMode::smSilent,
                                        TSmtpServerMode::smDropInData};
    for (size_t n = 0; n < std::size(failures); ++n) {
        SCOPED_TRACE(n);
        TSmtpTestServer server;
        if (n > 0) {
            QString error;
            ASSERT_TRUE(server.Start(failures[n], error, {}, {}, {}, {}, port)) << error.toStdString();
            switchOffAndOn();
        }
        ASSERT_TRUE(WaitFor([&] { return mailLines().size() == static_cast<qsizetype>(n + 1); }, 60000))
            << mailLines().join(u'\n').toStdString();
        // Detections go on after the failure, with no window in the way.
        const qsizetype before = detections();
        EXPECT_TRUE(WaitFor([&] { return detections() >= before + 2; }, 30000)) << "the watching stopped";
        const QStringList shown = ShownProgramWindows(FServer.Name(), QStringLiteral("glintwatch"));
        EXPECT_TRUE(shown.isEmpty()) << "windows in the way: "
                                     << shown.join(QStringLiteral(", ")).toStdString();
        EXPECT_EQ(server.MessageCount(), 0);
    }
    EXPECT_TRUE(mailLines()[0].contains(QStringLiteral("onnect"))) << mailLines()[0].toStdString();
    EXPECT_TRUE(mailLines()[1].contains(QStringLiteral("imeout"))) << mailLines()[1].toStdString();

    // The server back where it was: the next message arrives.
    TSmtpTestServer back;
    QString error;
    ASSERT_TRUE(back.Start(TSmtpServerMode::smPlain, error, {}, {}, {}, {}, port)) << error.toStdString();
    switchOffAndOn();
    ASSERT_TRUE(WaitFor([&] { return back.MessageCount() == 1; }, 30000));
    EXPECT_EQ(back.Message(1)[QStringLiteral("headers")].toObject()[QStringLiteral("Subject")].toString(),
              QStringLiteral("Glintwatch notification - Door"));
    EXPECT_EQ(mailLines().size(), 3);
    EXPECT_EQ(detector.state(), QProcess::Running);
}

} // namespace
