// The test SMTP server (smtp_test_server.py beside this file) run on 127.0.0.1 for one test, and the test
// certificates it serves, made with the openssl program.
#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

enum class TSmtpServerMode { smPlain, smTls, smStartTls, smSilent, smHangOnQuit, smDropInData };

class TSmtpTestServer {
public:
    TSmtpTestServer() = default;
    TSmtpTestServer(const TSmtpTestServer&) = delete;
    TSmtpTestServer& operator=(const TSmtpTestServer&) = delete;
    ~TSmtpTestServer();

    // Starts the server (TLS modes: with certificateFile and keyFile); false with error naming the
    // missing package when a part is missing. With login set, that login and password are accepted.
    // port 0 takes a free one.
    bool Start(TSmtpServerMode mode, QString& error, const QString& certificateFile = {},
               const QString& keyFile = {}, const QString& login = {}, const QString& password = {},
               int port = 0);
    // Ends the server; what it received stays readable.
    void Stop();
    int Port() const { return FPort; }
    // The n-th message received (1 first); empty when there is none.
    QJsonObject Message(int n) const;
    int MessageCount() const;
    // The commands seen ("EHLO ...", "AUTH PLAIN name accepted", "NOOP", "QUIT").
    QStringList Events() const;

private:
    QTemporaryDir FFolder;
    QProcess FProcess;
    int FPort = 0;
};

// A self-signed certificate and its key for hostName (an IP address or a DNS name), written into folder
// as <name>.pem and <name>.key. False with error naming the missing package.
bool MakeTestCertificate(const QString& folder, const QString& name, const QString& hostName, QString& error);

// A port on 127.0.0.1 that nothing listens on (taken and released again).
int UnusedLocalPort();
