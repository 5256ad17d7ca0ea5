#include "TestSupport.h"
#include "support/SmtpTestServer.h"

#include "app/core/DetectionLog.h"
#include "app/core/EMailNotification.h"
#include "app/core/MailMessage.h"
#include "app/core/MailSender.h"
#include "common/FreeImageLoader.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

namespace {

constexpr char Login[] = "watcher";
constexpr char Password[] = "s3cret-Pa55";

// Once for the run: certificates for 127.0.0.1 and for another host, both trusted through the test setting.
struct TCertificates {
    QTemporaryDir Folder;
    QString Error;
    bool Made = false;
    TCertificates() {
        Made =
            MakeTestCertificate(Folder.path(), QStringLiteral("local"), QStringLiteral("127.0.0.1"), Error) &&
            MakeTestCertificate(Folder.path(), QStringLiteral("other"), QStringLiteral("other.example"),
                                Error);
    }
    QString File(const char* name) const { return Folder.filePath(QString::fromLatin1(name)); }
};

const TCertificates& Certificates() {
    static TCertificates certificates;
    return certificates;
}

class EMailNotificationTest : public TDataFolderTest {
protected:
    void SetUp() override {
        TDataFolderTest::SetUp();
        EnsureApplication();
        ASSERT_TRUE(LoadFreeImage())
            << "FreeImage is needed for the screenshot (Debian package libfreeimage3)";
        ASSERT_TRUE(Certificates().Made) << Certificates().Error.toStdString();
        qputenv(SmtpTimeoutVariable, "2000");
    }
    void TearDown() override {
        qunsetenv(SmtpTimeoutVariable);
        qunsetenv(SmtpCaFileVariable);
        TDataFolderTest::TearDown();
    }
    void StartServer(TSmtpServerMode mode, const char* certificate = "local") {
        QString error;
        const QString name = QString::fromLatin1(certificate);
        ASSERT_TRUE(FServer.Start(mode, error, Certificates().Folder.filePath(name + QStringLiteral(".pem")),
                                  Certificates().Folder.filePath(name + QStringLiteral(".key")),
                                  QString::fromLatin1(Login), QString::fromLatin1(Password)))
            << error.toStdString();
        qputenv(SmtpCaFileVariable, Certificates().File(certificate).toUtf8() + ".pem");
    }
    TAccountItemData Account(TAccountSecurity security, uint8_t method = 1) const {
        TAccountItemData account;
        account.HostName = QStringLiteral("127.0.0.1");
        account.Port = FServer.Port();
        account.LoginName = QString::fromLatin1(Login);
        account.Password = QString::fromLatin1(Password);
        account.Security = security;
        account.SSLMethod = method;
        return account;
    }
    static TEMailNotice Notice(const TScanPicture* capture) {
        TEMailNotice notice;
        notice.ItemName = QStringLiteral("Door");
        notice.Body =
            QStringLiteral("16.12.2026 10:00:00 Successful detection: Door\r\nMatch count: 1\r\nX: 5 Y: 7");
        notice.AttachScreenshot = capture != nullptr;
        notice.BitmapScreenCapture = capture;
        notice.EmailFromName = QStringLiteral("Watch Post");
        notice.EmailFromAddress = QStringLiteral("watch@example.com");
        notice.EmailTo = QStringLiteral("first@example.com, Second Person <second@example.org>");
        notice.EmailCC = QStringLiteral("copy@example.net");
        notice.EmailSubject = QStringLiteral("Glintwatch notification");
        return notice;
    }
    static std::string Header(const QJsonObject& message, const char* name) {
        return message[QStringLiteral("headers")]
            .toObject()[QString::fromLatin1(name)]
            .toString()
            .toStdString();
    }

    // The lines of "Global log.txt" that tell of e-mails.
    static QStringList MailLines() {
        return Utf16LogText(GlobalLogFileName())
            .split(QStringLiteral("\r\n"))
            .filter(QStringLiteral(" E-mail"));
    }

    TSmtpTestServer FServer;
};

TScanPicture PatternCapture(int width, int height) {
    TScanPicture capture;
    capture.Width = width;
    capture.Height = height;
    capture.Pixels.resize(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < capture.Pixels.size(); ++i)
        capture.Pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u & 0xFFFFFFu);
    return capture;
}

TEST_F(EMailNotificationTest, SendsTheNotificationWithItsScreenshotOverImplicitTlsWithLogin) {
    StartServer(TSmtpServerMode::smTls);
    const TScanPicture capture = PatternCapture(61, 37);
    ASSERT_NO_THROW(SendSMTPMessage(Account(asSSLTLS), NotificationMessage(Notice(&capture), &capture)));

    ASSERT_EQ(FServer.MessageCount(), 1);
    const QJsonObject message = FServer.Message(1);
    EXPECT_EQ(Header(message, "Subject"), QStringLiteral("Glintwatch notification - Door").toStdString());
    EXPECT_EQ(Header(message, "From"), QStringLiteral("Watch Post <watch@example.com>").toStdString());
    EXPECT_EQ(Header(message, "To"),
              QStringLiteral("first@example.com, Second Person <second@example.org>").toStdString());
    EXPECT_EQ(Header(message, "Cc"), QStringLiteral("copy@example.net").toStdString());
    EXPECT_EQ(message[QStringLiteral("mail_from")].toString(), QStringLiteral("watch@example.com"));
    EXPECT_EQ(message[QStringLiteral("rcpt_tos")].toArray(),
              QJsonArray({QStringLiteral("first@example.com"), QStringLiteral("second@example.org"),
                          QStringLiteral("copy@example.net")}));
    EXPECT_EQ(message[QStringLiteral("login")].toString(), QString::fromLatin1(Login));
    EXPECT_EQ(message[QStringLiteral("content_type")].toString(), QStringLiteral("multipart/mixed"));

    const QJsonArray parts = message[QStringLiteral("parts")].toArray();
    ASSERT_EQ(parts.size(), 2);
    const QJsonObject text = parts[0].toObject();
    EXPECT_EQ(text[QStringLiteral("content_type")].toString(), QStringLiteral("text/plain"));
    EXPECT_EQ(text[QStringLiteral("text")]
                  .toString()
                  .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                  .toStdString(),
              "16.12.2026 10:00:00 Successful detection: Door\nMatch count: 1\nX: 5 Y: 7");
    const QJsonObject picture = parts[1].toObject();
    EXPECT_EQ(picture[QStringLiteral("content_type")].toString(), QStringLiteral("image/png"));
    EXPECT_EQ(picture[QStringLiteral("filename")].toString(), QStringLiteral("Screenshot.png"));
    EXPECT_EQ(picture[QStringLiteral("disposition")].toString(), QStringLiteral("attachment"));
    const QByteArray png = QByteArray::fromBase64(picture[QStringLiteral("data")].toString().toLatin1());
    ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
    TBitmap32 decoded;
    ASSERT_TRUE(LoadPictureMemory(png.constData(), static_cast<uint64_t>(png.size()), decoded));
    ASSERT_EQ(decoded.Width(), 61);
    ASSERT_EQ(decoded.Height(), 37);
    EXPECT_EQ(decoded.ScanLine(36)[60], capture.Pixels.back());
    EXPECT_EQ(decoded.ScanLine(0)[1], capture.Pixels[1]);
}

// A screenshot asked for but not to be had (no capture, or one too large to encode) is never sent as an
// empty file: the message goes without it and says so.
TEST_F(EMailNotificationTest, AScreenshotThatCannotBeEncodedIsLeftOutAndSaidSo) {
    StartServer(TSmtpServerMode::smPlain);
    const TScanPicture empty = PatternCapture(0, 0);
    for (const TScanPicture* capture : {static_cast<const TScanPicture*>(nullptr), &empty}) {
        TEMailNotice notice = Notice(capture);
        notice.AttachScreenshot = true;
        const TMailMessage message = NotificationMessage(notice, capture);
        EXPECT_FALSE(message.Attachment.has_value());
        ASSERT_NO_THROW(SendSMTPMessage(Account(asNone), message));
    }
    ASSERT_EQ(FServer.MessageCount(), 2);
    for (int n = 1; n <= 2; ++n) {
        const QJsonArray parts = FServer.Message(n)[QStringLiteral("parts")].toArray();
        ASSERT_EQ(parts.size(), 1) << "the text alone";
        const QString text = parts[0].toObject()[QStringLiteral("text")].toString();
        EXPECT_TRUE(text.contains(QString::fromLatin1(ScreenshotNotAttached))) << text.toStdString();
    }
}

TEST_F(EMailNotificationTest, PlainConnectionSendsWithoutTlsWhateverMethodIsStored) {
    StartServer(TSmtpServerMode::smPlain);
    // SSLv2 would be refused if TLS were ever started.
    TEMailNotice notice = Notice(nullptr);
    notice.ItemName = QStringLiteral("T\u00FCr \u2013 Nord");
    notice.EmailFromName = QStringLiteral("J\u00F6rg \"Wache\"");
    ASSERT_NO_THROW(SendSMTPMessage(Account(asNone, 0), NotificationMessage(notice, nullptr)));

    ASSERT_EQ(FServer.MessageCount(), 1);
    const QJsonObject message = FServer.Message(1);
    EXPECT_EQ(Header(message, "Subject"),
              QStringLiteral("Glintwatch notification - T\u00FCr \u2013 Nord").toStdString());
    // The server quotes the decoded name again.
    EXPECT_EQ(Header(message, "From"), "\"J\xC3\xB6rg \\\"Wache\\\"\" <watch@example.com>");
    const QJsonArray parts = message[QStringLiteral("parts")].toArray();
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(parts[0].toObject()[QStringLiteral("content_type")].toString(), QStringLiteral("text/plain"));
    EXPECT_TRUE(FServer.Events().contains(QStringLiteral("AUTH PLAIN watcher accepted")) ||
                FServer.Events().contains(QStringLiteral("AUTH LOGIN watcher accepted")))
        << FServer.Events().join(u'|').toStdString();
}

TEST_F(EMailNotificationTest, LineBreaksInItemDataNeverMakeHeaders) {
    StartServer(TSmtpServerMode::smPlain);
    TEMailNotice notice = Notice(nullptr);
    notice.EmailSubject = QStringLiteral("Alert\r\nBcc: intruder@example.com\r\n");
    notice.EmailFromName = QStringLiteral("Name\nX-Injected: yes");
    SendSMTPMessage(Account(asNone), NotificationMessage(notice, nullptr));
    ASSERT_EQ(FServer.MessageCount(), 1);
    const QJsonObject message = FServer.Message(1);
    EXPECT_EQ(Header(message, "Subject"),
              QStringLiteral("Alert Bcc: intruder@example.com - Door").toStdString());
    const QJsonArray names = message[QStringLiteral("header_names")].toArray();
    EXPECT_FALSE(names.contains(QStringLiteral("Bcc")));
    EXPECT_FALSE(names.contains(QStringLiteral("X-Injected")));
    EXPECT_EQ(message[QStringLiteral("rcpt_tos")].toArray().size(), 3);

    // An address cannot be repaired: the message is refused before anything is sent.
    notice = Notice(nullptr);
    notice.EmailTo = QStringLiteral("first@example.com\r\nBcc: intruder@example.com");
    EXPECT_THROW(SendSMTPMessage(Account(asNone), NotificationMessage(notice, nullptr)), EMailError);
    EXPECT_EQ(FServer.MessageCount(), 1);
}

// Each failure, sent in the background: one line in "Global log.txt" with the reason (never the password),
// the Failed signal, and nothing reaches the server's mailbox.
TEST_F(EMailNotificationTest, EveryFailureIsLoggedWithItsReasonWithoutABox) {
    struct TCase {
        const char* Name;
        TSmtpServerMode Mode;
        const char* Certificate; // trusted; null: none is
        TAccountSecurity Security;
        uint8_t Method;
        bool ServerDown;
        const char* Reason; // words the logged line holds
    };
    const TCase cases[] = {
        {"server down", TSmtpServerMode::smPlain, "local", asNone, 1, true, "onnect"},
        {"plain server behind SSL/TLS", TSmtpServerMode::smPlain, "local", asSSLTLS, 1, false,
         "answers in plain text and offers no TLS on this port"},
        {"STARTTLS server behind SSL/TLS", TSmtpServerMode::smStartTls, "local", asSSLTLS, 1, false,
         "expects STARTTLS; choose STARTTLS or port 465"},
        {"implicit TLS server behind STARTTLS", TSmtpServerMode::smTls, "local", asSTARTTLS, 1, false,
         "sent no greeting. A server that expects TLS from the start"},
        {"STARTTLS server with a certificate for another host", TSmtpServerMode::smStartTls, "other",
         asSTARTTLS, 1, false, "certificate"},
        {"certificate for another host", TSmtpServerMode::smTls, "other", asSSLTLS, 1, false, "certificate"},
        {"certificate nobody vouches for", TSmtpServerMode::smTls, nullptr, asSSLTLS, 1, false,
         "certificate"},
        {"silent server", TSmtpServerMode::smSilent, "local", asNone, 1, false, "imeout"},
        {"silent server behind SSL/TLS", TSmtpServerMode::smSilent, "local", asSSLTLS, 1, false, "imeout"},
        {"closed in the middle of DATA", TSmtpServerMode::smDropInData, "local", asNone, 1, false, ""},
        {"SSLv2", TSmtpServerMode::smTls, "local", asSSLTLS, 0, false, "SSLv2"},
        {"SSLv3", TSmtpServerMode::smStartTls, "local", asSTARTTLS, 2, false, "SSLv3"},
        {"TLSv1 refused by the system", TSmtpServerMode::smTls, "local", asSSLTLS, 3, false, "TLSv1"},
        {"TLSv1_1 refused by the system", TSmtpServerMode::smTls, "local", asSSLTLS, 4, false, "TLSv1_1"},
        {"damaged security value", TSmtpServerMode::smPlain, "local", static_cast<TAccountSecurity>(3), 1,
         false, "security is none of"},
    };
    TMailSender sender;
    QStringList failed; // the items of the Failed signals
    QObject::connect(&sender, &TMailSender::Failed,
                     [&failed](const QString& itemName, const QString&) { failed << itemName; });
    int failures = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSmtpTestServer server;
        QString error;
        const QString certificate = QString::fromLatin1(c.Certificate ? c.Certificate : "local");
        ASSERT_TRUE(server.Start(c.Mode, error,
                                 Certificates().Folder.filePath(certificate + QStringLiteral(".pem")),
                                 Certificates().Folder.filePath(certificate + QStringLiteral(".key")),
                                 QString::fromLatin1(Login), QString::fromLatin1(Password)))
            << error.toStdString();
        if (c.Certificate != nullptr)
            qputenv(SmtpCaFileVariable,
                    Certificates().Folder.filePath(certificate + QStringLiteral(".pem")).toUtf8());
        else
            qunsetenv(SmtpCaFileVariable);
        TAccountItemData account;
        account.HostName = QStringLiteral("127.0.0.1");
        account.Port = c.ServerDown ? UnusedLocalPort() : server.Port();
        account.LoginName = QString::fromLatin1(Login);
        account.Password = QString::fromLatin1(Password);
        account.Security = c.Security;
        account.SSLMethod = c.Method;
        sender.SendEMailNotification(account, Notice(nullptr));
        ++failures;
        ASSERT_TRUE(ProcessEventsUntil([&] { return failed.size() == failures; }));
        EXPECT_EQ(server.MessageCount(), 0);
        // The login never went out over a connection that was not the one asked for.
        EXPECT_TRUE(server.Events().filter(QStringLiteral("AUTH")).isEmpty() ||
                    c.Mode == TSmtpServerMode::smDropInData)
            << server.Events().join(u'|').toStdString();
        const QStringList lines = MailLines();
        ASSERT_EQ(lines.size(), failures);
        const QString& line = lines.back();
        EXPECT_TRUE(line.contains(QStringLiteral(" E-mail for \"Door\" not sent: ")) &&
                    line.contains(QString::fromLatin1(c.Reason)))
            << line.toStdString();
        EXPECT_FALSE(line.contains(QString::fromLatin1(Password)));
        EXPECT_EQ(failed.back(), QStringLiteral("Door"));
    }
}

// The port is a 16-bit number: a larger stored value is refused, never wrapped to another server's port.
TEST(SMTPConnectionFor, SecurityChoosesTheConnectionAndDamagedValuesAreRefused) {
    struct TCase {
        int Security;
        int32_t Port;
        int Expected; // the port connected to; 0: refused
        TSmtpSecurity Kind;
    };
    const TCase cases[] = {
        {asSSLTLS, 25, 465, TSmtpSecurity::ssImplicitTls},
        {asSSLTLS, 587, 465, TSmtpSecurity::ssImplicitTls},
        {asSSLTLS, 2525, 2525, TSmtpSecurity::ssImplicitTls},
        {asSSLTLS, 465, 465, TSmtpSecurity::ssImplicitTls},
        {asNone, 25, 25, TSmtpSecurity::ssNone},
        {asNone, 587, 587, TSmtpSecurity::ssNone},
        {asSTARTTLS, 587, 587, TSmtpSecurity::ssStartTls},
        {asSTARTTLS, 25, 25, TSmtpSecurity::ssStartTls},
        {asSSLTLS, 107271, 0, {}},
        {asNone, 0, 0, {}},
        {asNone, -25, 0, {}},
        {asNone, 65535, 65535, TSmtpSecurity::ssNone},
        {3, 587, 0, {}},
        {UnknownAccountValue, 587, 0, {}},
    };
    for (const TCase& c : cases) {
        TAccountItemData account;
        account.HostName = QStringLiteral("mail.example.com");
        account.Security = static_cast<TAccountSecurity>(c.Security);
        account.SSLMethod = 1;
        account.Port = c.Port;
        if (c.Expected == 0) {
            EXPECT_THROW(SMTPConnectionFor(account), EMailError) << c.Security << " " << c.Port;
            continue;
        }
        const TSmtpConnection connection = SMTPConnectionFor(account);
        EXPECT_EQ(connection.Port, c.Expected) << c.Port;
        EXPECT_EQ(connection.Security, c.Kind) << c.Security;
    }
}

TEST_F(EMailNotificationTest, AServerThatNeverSaysGoodbyeHoldsTheSendingOnlyForTheTimeOut) {
    StartServer(TSmtpServerMode::smHangOnQuit);
    EXPECT_NO_THROW(SendSMTPMessage(Account(asNone), NotificationMessage(Notice(nullptr), nullptr)));
    EXPECT_EQ(FServer.MessageCount(), 1);
    EXPECT_TRUE(FServer.Events().contains(QStringLiteral("QUIT")));
}

TEST_F(EMailNotificationTest, SendOnlyOnceHoldsAfterAFailedSending) {
    // The reporting with the real sender behind it, the server being absent.
    class TMailingActions : public TReportActions {
    public:
        TMailingActions(TMailSender& sender, const TAccountItemData& account)
            : FSender(sender), FAccount(account) {}
        void PlaySound(const QString&, bool) override {}
        void StopSound() override {}
        void StartTrayBlinking() override {}
        void StopTrayBlinking() override {}
        void ShowBalloon(const QString&, const QString&) override {}
        void SendEMailNotification(const TEMailNotice& notice) override {
            FSender.SendEMailNotification(FAccount, notice);
        }
        void StopScanTimer() override {}
        void StartScanTimer() override {}
        bool DetectorOn() const override { return true; }

    private:
        TMailSender& FSender;
        const TAccountItemData& FAccount;
    };
    TAccountItemData account;
    account.HostName = QStringLiteral("127.0.0.1");
    account.Port = UnusedLocalPort();
    TMailSender sender;
    int failed = 0;
    QObject::connect(&sender, &TMailSender::Failed, [&failed] { ++failed; });
    TMailingActions actions(sender, account);
    TScriptedDialogs dialogs;
    TDetectionReporter reporter(dialogs, actions);
    TSearchItemData item;
    item.SearchItemName = QStringLiteral("Door");
    item.SendEMail = true;
    item.SendEMailOnce = true;
    item.AttachScreenshot = true;
    const TScanPicture capture = PatternCapture(8, 8);
    reporter.ReportDetection(item, dkPicture, 1, 0, {}, capture);
    EXPECT_TRUE(item.EMailAlreadySent);
    reporter.ReportDetection(item, dkPicture, 1, 0, {}, capture);
    ASSERT_TRUE(ProcessEventsUntil([&] { return failed == 1 && sender.Pending() == 0; }));
    EXPECT_TRUE(dialogs.Calls.empty());
    EXPECT_EQ(MailLines().size(), 1);
}

// Messages leave in the order of the detections, one at a time, while the caller goes on at once.
TEST_F(EMailNotificationTest, QueuedMessagesArriveInTheirOrder) {
    StartServer(TSmtpServerMode::smPlain);
    TMailSender sender;
    int sent = 0;
    QObject::connect(&sender, &TMailSender::Sent, [&sent] { ++sent; });
    const TScanPicture capture = PatternCapture(16, 9);
    for (const char* name : {"first", "second", "third"}) {
        TEMailNotice notice = Notice(&capture);
        notice.ItemName = QString::fromLatin1(name);
        sender.SendEMailNotification(Account(asNone), notice);
    }
    ASSERT_TRUE(ProcessEventsUntil([&] { return sent == 3; }));
    ASSERT_EQ(FServer.MessageCount(), 3);
    int n = 1;
    for (const char* name : {"first", "second", "third"})
        EXPECT_EQ(Header(FServer.Message(n++), "Subject"), std::string("Glintwatch notification - ") + name);
    EXPECT_EQ(FServer.Message(3)[QStringLiteral("parts")].toArray().size(), 2); // the screenshot went along
    EXPECT_TRUE(MailLines().isEmpty());
}

// STARTTLS is required: the certificate is checked as with SSL/TLS, the login and the message go inside
// TLS, and a server that does not offer it gets nothing, not even the password.
TEST_F(EMailNotificationTest, StartTlsDeliversInsideTlsAndIsNeverSkipped) {
    StartServer(TSmtpServerMode::smStartTls);
    ASSERT_NO_THROW(SendSMTPMessage(Account(asSTARTTLS), NotificationMessage(Notice(nullptr), nullptr)));
    ASSERT_EQ(FServer.MessageCount(), 1);
    EXPECT_TRUE(FServer.Message(1)[QStringLiteral("tls")].toBool());
    EXPECT_EQ(FServer.Message(1)[QStringLiteral("login")].toString(), QString::fromLatin1(Login));
    EXPECT_TRUE(Account(asSTARTTLS).TestSMTPConnection());

    TSmtpTestServer plain;
    QString error;
    ASSERT_TRUE(plain.Start(TSmtpServerMode::smPlain, error, {}, {}, QString::fromLatin1(Login),
                            QString::fromLatin1(Password)))
        << error.toStdString();
    TAccountItemData account = Account(asSTARTTLS);
    account.Port = plain.Port();
    try {
        SendSMTPMessage(account, NotificationMessage(Notice(nullptr), nullptr));
        ADD_FAILURE() << "sent without STARTTLS";
    } catch (const ESmtpError& refused) {
        EXPECT_NE(std::string(refused.what()).find("does not offer STARTTLS"), std::string::npos)
            << refused.what();
    }
    EXPECT_EQ(plain.MessageCount(), 0);
    const QStringList events = plain.Events();
    EXPECT_TRUE(events.filter(QStringLiteral("AUTH")).isEmpty()) << events.join(u'|').toStdString();
    EXPECT_TRUE(events.filter(QStringLiteral("MAIL")).isEmpty()) << events.join(u'|').toStdString();
}

TEST_F(EMailNotificationTest, ConnectionTestLogsInAndSaysGoodbye) {
    StartServer(TSmtpServerMode::smTls);
    EXPECT_TRUE(Account(asSSLTLS, 5).TestSMTPConnection()); // TLSv1_2 pinned
    const QStringList events = FServer.Events();
    EXPECT_TRUE(events.contains(QStringLiteral("QUIT"))) << events.join(u'|').toStdString();
    EXPECT_EQ(events.filter(QStringLiteral(" watcher accepted")).size(), 1)
        << events.join(u'|').toStdString();
    EXPECT_EQ(FServer.MessageCount(), 0);

    TAccountItemData wrong = Account(asSSLTLS);
    wrong.Password = QStringLiteral("not-the-Pa55");
    try {
        wrong.TestSMTPConnection();
        ADD_FAILURE() << "a refused login passed the test";
    } catch (const std::exception& error) {
        EXPECT_EQ(std::string(error.what()).find("not-the-Pa55"), std::string::npos) << error.what();
    }
}

TEST(ComposeMailMessage, LongAndForeignHeadersStayWithinTheirLines) {
    TMailMessage message;
    message.FromAddress = QStringLiteral("watch@example.com");
    message.To = QStringLiteral(" a@example.com ,, b@example.com ,");
    message.Subject = QString(200, QChar(u'\u00E4'));
    message.Body = QStringLiteral("one\ntwo\rthree\r\nfour");
    const TComposedMail mail = ComposeMailMessage(message, QDateTime::currentDateTime());
    EXPECT_EQ(mail.Recipients, QList<QByteArray>({"a@example.com", "b@example.com"}));
    for (const QByteArray& line : mail.Text.split('\n')) {
        EXPECT_LE(line.size(), 78) << line.toStdString();
        EXPECT_TRUE(line.isEmpty() || line.endsWith('\r')) << "bare line feed before: " << line.toStdString();
    }
    EXPECT_TRUE(mail.Text.contains("\r\none\r\ntwo\r\nthree\r\nfour\r\n"));

    for (const char* bad :
         {"", "no-at-sign", "two@@example.com", "sp ace@example.com", "j\u00F6rg@example.com"}) {
        message.To = QString::fromUtf8(bad);
        EXPECT_THROW(ComposeMailMessage(message, QDateTime::currentDateTime()), EMailError) << bad;
    }
}

TEST(ComposeMailMessage, TheDateHeaderReadsBackAsTheSameInstantAndZone) {
    TMailMessage message;
    message.FromAddress = QStringLiteral("watch@example.com");
    message.To = QStringLiteral("a@example.com");
    // date-time of RFC 5322, without the obsolete forms.
    static const QRegularExpression grammar(QStringLiteral(
        "^Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{1,2} (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
        "[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{4}\r$"));
    const QDateTime instant(QDate(2026, 12, 17), QTime(2, 56, 21), Qt::UTC);
    std::vector<QDateTime> dates;
    for (const int offset : {0, 3600, -5 * 3600, 5 * 3600 + 1800, -(9 * 3600 + 30 * 60), 14 * 3600})
        dates.push_back(instant.toOffsetFromUtc(offset));
    // Local times of named zones: one west of UTC by a half hour, and old local mean times whose offsets
    // have seconds (+0:19:32, -0:44:30).
    dates.push_back(instant.toTimeZone(QTimeZone("America/St_Johns")));
    dates.emplace_back(QDate(1880, 3, 1), QTime(12, 0), QTimeZone("Europe/Amsterdam"));
    dates.emplace_back(QDate(1960, 3, 1), QTime(12, 0), QTimeZone("Africa/Monrovia"));
    for (const QDateTime& date : dates) {
        const TComposedMail mail = ComposeMailMessage(message, date);
        QByteArray header;
        for (const QByteArray& line : mail.Text.split('\n'))
            if (line.startsWith("Date: "))
                header = line;
        SCOPED_TRACE(header.toStdString());
        EXPECT_TRUE(grammar.match(QString::fromLatin1(header)).hasMatch());
        const QDateTime parsed =
            QDateTime::fromString(QString::fromLatin1(header.mid(6).trimmed()), Qt::RFC2822Date);
        ASSERT_TRUE(parsed.isValid());
        EXPECT_EQ(parsed, date); // the same instant
        EXPECT_EQ(parsed.offsetFromUtc(), date.offsetFromUtc() / 60 * 60);
    }
}

} // namespace
