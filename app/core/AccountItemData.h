// The one SMTP account of the program and its section "SMTP" of the settings file.
#pragma once

#include <QString>
#include <QUuid>

#include <cstdint>

class TProfile;

enum TAccountSecurity : uint8_t {
    asNone = 0,     // plain connection
    asSSLTLS = 1,   // TLS from the start of the connection
    asSTARTTLS = 2, // plain greeting, then upgraded to TLS before the login; never falls back
};

// What a stored Security or SSL value out of the byte's range loads as: none of the known values.
inline constexpr uint8_t UnknownAccountValue = 0xFF;

// The ports an account may name.
inline constexpr int32_t MinSMTPPort = 1;
inline constexpr int32_t MaxSMTPPort = 65535;

enum TServerAccountType : uint8_t {
    asPOP3 = 0,
    asIMAP = 1,
    asSMTP = 2,
};

class TAccountItemData {
public:
    QUuid GUID; // reserved
    QString ItemName;
    bool Active = false; // reserved
    QString HostName;
    int32_t Port = 0;
    QString LoginName;                  // plain text in memory only
    QString Password;                   // plain text in memory only
    TAccountSecurity Security = asNone; // other values are refused when sending
    uint8_t SSLMethod = 0;              // 0 SSLv2, 1 SSLv23, 2 SSLv3, 3 TLSv1, 4 TLSv1_1, 5 TLSv1_2
    TServerAccountType ServerType = asPOP3;

    // Connects to the server (TLS, greeting and login as set) and says goodbye; true when that worked.
    // Errors are raised to the caller with a text for the user.
    bool TestSMTPConnection() const;
};

// Whether the account would hand a password to the server unencrypted.
bool SendsPasswordInClear(TAccountSecurity security, const QString& password);
inline constexpr const char* ClearTextPasswordWarning =
    "With \"None\" the password crosses the network unencrypted: choose STARTTLS or SSL/TLS.";

// One line for the account dialog: where a saved password is kept.
QString PasswordStoreText();

// Reads the section into account; missing keys give the defaults. A protected value that cannot be
// recovered (key gone, text damaged) loads as empty and sets *unreadable when given.
void LoadSMTPSettings(const TProfile& profile, TAccountItemData& account, bool* unreadable = nullptr);
// The login name in digit-pair form (protected when it has characters the digit pairs cannot hold),
// the password always protected. Throws EProfileError, or EProtectError when no key store works.
void SaveSMTPSettings(TProfile& profile, const TAccountItemData& account);
