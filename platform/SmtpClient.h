// One SMTP exchange over libcurl: plain, or TLS from the first byte (implicit TLS). The server's
// certificate and host name are always verified against the system's trust store. Nothing here logs, and
// no error text ever holds the password.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

class ESmtpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// TLS versions a connection may use. stAutomatic lets OpenSSL pick the newest both sides speak, never
// below TLS 1.2; the others pin one version, which the system's OpenSSL may refuse.
enum class TSmtpTlsVersion {
    stAutomatic,
    stTLSv1_0,
    stTLSv1_1,
    stTLSv1_2,
};

// A whole exchange (connecting, TLS, greeting, sending, the closing QUIT) never takes much longer than this.
inline constexpr long SmtpTimeoutMilliseconds = 30000;

struct TSmtpConnection {
    std::string HostName;
    uint16_t Port = 0;
    bool ImplicitTls = false;
    TSmtpTlsVersion TlsVersion = TSmtpTlsVersion::stAutomatic;
    std::string UserName; // empty: no authentication
    std::string Password;
    // A certificate file trusted in addition to the system's store (tests with their own authority).
    std::string ExtraCaFile;
    long TimeoutMilliseconds = SmtpTimeoutMilliseconds;
};

// Sends message (complete, CR LF lines) from mailFrom to every recipient. Throws ESmtpError with a text
// for the user.
void SmtpSendMessage(const TSmtpConnection& connection, const std::string& mailFrom,
                     const std::vector<std::string>& recipients, const std::string& message);

// Connects (with the TLS handshake, the greeting and, when a user name is given, the login), then says
// QUIT. Throws ESmtpError with a text for the user.
void SmtpTestConnection(const TSmtpConnection& connection);
