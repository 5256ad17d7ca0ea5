/*
 * Runs a Python SMTP test server script as a child process. Start builds its command line from the
 * mode and options, then waits for a first stdout line of the form "PORT n" and keeps that port.
 * Message, MessageCount and Events read the files found in FFolder, which the script receives as
 * its --out folder. Stop, which the destructor also calls, kills the process. Two free helpers
 * make a self-signed certificate with openssl and pick a free local port.
 */
#include "support/SmtpTestServer.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpServer>

namespace {

constexpr char Python[] = "/usr/bin/python3"; // Debian's, which sees python3-aiosmtpd

} // namespace

TSmtpTestServer::~TSmtpTestServer() {
    Stop();
}

void TSmtpTestServer::Stop() {
    if (FProcess.state() != QProcess::NotRunning) {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
}

bool TSmtpTestServer::Start(TSmtpServerMode mode, QString& error, const QString& certificateFile,
                            const QString& keyFile, const QString& login, const QString& password, int port) {
    if (!QFile::exists(QString::fromLatin1(Python))) {
        error = QStringLiteral("/usr/bin/python3 is missing (Debian package python3)");
        return false;
    }
    QStringList arguments{QStringLiteral(GW_SMTP_TEST_SERVER), QStringLiteral("--out"), FFolder.path(),
                          QStringLiteral("--mode")};
    // Indexed by the enum's value, so this order must match the order of TSmtpServerMode's
    // enumerators.
    const char* modes[] = {"plain", "tls", "starttls", "silent", "hangquit", "dropdata"};
    arguments << QString::fromLatin1(modes[static_cast<int>(mode)]) << QStringLiteral("--port")
              << QString::number(port);
    if (mode == TSmtpServerMode::smTls || mode == TSmtpServerMode::smStartTls)
        arguments << QStringLiteral("--cert") << certificateFile << QStringLiteral("--key") << keyFile;
    if (!login.isEmpty())
        arguments << QStringLiteral("--login") << login << QStringLiteral("--password") << password;
    // Separate channels keep stderr out of readLine, so the first stdout line is the port line,
    // while stderr stays available for the error text.
    FProcess.setProcessChannelMode(QProcess::SeparateChannels);
    FProcess.start(QString::fromLatin1(Python), arguments);
    if (!FProcess.waitForStarted(10000)) {
        error = QStringLiteral("the test SMTP server did not start: ") + FProcess.errorString();
        return false;
    }
    // Output may arrive in pieces, so the loop waits, up to 20 s each time, until a whole line is
    // there.
    while (!FProcess.canReadLine()) {
        if (!FProcess.waitForReadyRead(20000)) {
            error =
                QStringLiteral("the test SMTP server did not start (Debian package python3-aiosmtpd?): ") +
                QString::fromUtf8(FProcess.readAllStandardError());
            return false;
        }
    }
    const QByteArray line = FProcess.readLine().trimmed();
    if (!line.startsWith("PORT ")) {
        error = QStringLiteral("the test SMTP server said: ") + QString::fromUtf8(line);
        return false;
    }
    // mid(5) skips "PORT ", so "PORT 2525" gives 2525; text that is not a number gives 0.
    FPort = line.mid(5).toInt();
    return true;
}

// A missing or unreadable file gives an empty object.
QJsonObject TSmtpTestServer::Message(int n) const {
    QFile file(FFolder.filePath(QStringLiteral("message-%1.json").arg(n)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Counts the files matching message-*.json.
int TSmtpTestServer::MessageCount() const {
    return static_cast<int>(
        QDir(FFolder.path()).entryList({QStringLiteral("message-*.json")}, QDir::Files).size());
}

QStringList TSmtpTestServer::Events() const {
    QFile file(FFolder.filePath(QStringLiteral("events.txt")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

bool MakeTestCertificate(const QString& folder, const QString& name, const QString& hostName,
                         QString& error) {
    const bool address = !QHostAddress(hostName).isNull();
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                   QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=") + hostName,
                   QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=") +
                       (address ? QStringLiteral("IP:") : QStringLiteral("DNS:")) + hostName,
                   QStringLiteral("-keyout"), folder + u'/' + name + QStringLiteral(".key"),
                   QStringLiteral("-out"), folder + u'/' + name + QStringLiteral(".pem")});
    if (!openssl.waitForStarted(10000)) {
        error = QStringLiteral("the openssl program is missing (Debian package openssl)");
        return false;
    }
    openssl.waitForFinished(60000);
    // An abnormal exit or a nonzero exit code counts as failure, and openssl's stderr becomes the
    // error text.
    if (openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        error = QStringLiteral("openssl could not make a certificate: ") +
                QString::fromUtf8(openssl.readAllStandardError());
        return false;
    }
    return true;
}

// Port 0 lets the system choose a free port. The server closes when it goes out of scope, so the
// returned port is free again; a failed listen gives 0.
int UnusedLocalPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}
