// One SMTP exchange over libcurl: plain, TLS from the first byte (implicit TLS), or plain upgraded by
// STARTTLS before anything else is said. With TLS the server's certificate and host name are always
// verified against the system's trust store. Nothing here logs, and no error text ever holds the password.
#pragma once

#include <atomic>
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

enum class TSmtpSecurity {
    ssNone,        // plain text throughout, the password too
    ssImplicitTls, // TLS from the first byte (smtps, usually port 465)
    ssStartTls,    // plain greeting, then STARTTLS is required: never falls back to plain text
};

// A whole exchange (connecting, TLS, greeting, sending, the closing QUIT) never takes much longer than this.
inline constexpr long SmtpTimeoutMilliseconds = 30000;

struct TSmtpConnection {
    std::string HostName;
    uint16_t Port = 0;
    TSmtpSecurity Security = TSmtpSecurity::ssNone;
    TSmtpTlsVersion TlsVersion = TSmtpTlsVersion::stAutomatic;
    std::string UserName; // empty: no authentication
    std::string Password;
    // A certificate file trusted in addition to the system's store (tests with their own authority).
    std::string ExtraCaFile;
    long TimeoutMilliseconds = SmtpTimeoutMilliseconds;
    // When given and set (from any thread), the exchange under way ends within about a second.
    const std::atomic<bool>* Cancel = nullptr;
};

// Sends message (complete, CR LF lines) from mailFrom to every recipient. Throws ESmtpError with a text
// for the user.
void SmtpSendMessage(const TSmtpConnection& connection, const std::string& mailFrom,
                     const std::vector<std::string>& recipients, const std::string& message);

// Connects (with the TLS handshake, the greeting and, when a user name is given, the login), then says
// QUIT. Throws ESmtpError with a text for the user.
void SmtpTestConnection(const TSmtpConnection& connection);
