/*
 * Moves the one SMTP account between memory and the settings file's "SMTP" section, and chooses
 * how each credential is stored there. Loading reads each credential through ReadCredential, which
 * tells protected text apart from the older digit-pair text and flags protected text that cannot
 * be recovered. Saving writes the login name in digit-pair form when every character fits in a
 * byte, and protected otherwise. The password is written protected unless it is empty.
 * PasswordStoreText describes where the protection key lives.
 */
#include "app/core/AccountItemData.h"

#include "app/core/EMailNotification.h"
#include "app/core/StrEncoder.h"
#include "platform/Profile.h"
#include "platform/Protect.h"

#include <algorithm>

namespace {

constexpr std::string_view Section = "SMTP";

// Reinterprets QString's UTF-16 units as char16_t in place; both types are 16 bits wide.
std::u16string ToU16(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

QString FromU16(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// A stored credential: empty, the protected form, or the digit-pair form of older files.
QString ReadCredential(const TProfile& profile, std::string_view key, bool& unreadable) {
    const std::string value = profile.ReadString(Section, key, "");
    if (value.empty())
        return {};
    // Any non-empty value that IsProtectedText rejects is taken to be digit pairs.
    if (IsProtectedText(value)) {
        try {
            return QString::fromStdString(UnprotectString(value));
        } catch (const EProtectError&) {
            // The flag is only ever set, never cleared, so one unreadable credential out of two
            // still reaches the caller.
            unreadable = true;
            return {};
        }
    }
    return FromU16(DecodeString(ToU16(QString::fromStdString(value))));
}

// Digit pairs keep only the low byte of a character.
bool FitsDigitPairs(const QString& text) {
    // Example: "é" (U+00E9) fits, so the login name is stored as digit pairs; "€" (U+20AC) does
    // not, so the login name is protected instead.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xFF; });
}

} // namespace

void LoadSMTPSettings(const TProfile& profile, TAccountItemData& account, bool* unreadable) {
    // Failures of both credentials collect here and are copied out once at the end; the remaining
    // fields load whether or not the caller passed a flag.
    bool lost = false;
    account.ItemName =
        QString::fromStdString(profile.ReadString(Section, "Item name", "E-mail account name"));
    account.HostName = QString::fromStdString(profile.ReadString(Section, "Host name", "smtp.example.com"));
    account.Port = profile.ReadInteger(Section, "Port", 465);
    account.LoginName = ReadCredential(profile, "Login name", lost);
    account.Password = ReadCredential(profile, "Password", lost);
    // A value outside the byte is kept as no known one, never cut to one that could send in the clear.
    const auto oneByte = [&profile](std::string_view key) {
        const int32_t value = profile.ReadInteger(Section, key, 1);
        // Example: a stored 300 or -1 loads as UnknownAccountValue, a stored 2 loads as
        // asSTARTTLS, and a missing key loads as 1.
        return static_cast<uint8_t>(value >= 0 && value <= 0xFF ? value : UnknownAccountValue);
    };
    account.Security = static_cast<TAccountSecurity>(oneByte("Security"));
    account.SSLMethod = oneByte("SSL");
    if (unreadable != nullptr)
        *unreadable = lost;
}

void SaveSMTPSettings(TProfile& profile, const TAccountItemData& account) {
    profile.WriteString(Section, "Item name", account.ItemName.toStdString());
    profile.WriteString(Section, "Host name", account.HostName.toStdString());
    profile.WriteInteger(Section, "Port", account.Port);
    const std::string login = FitsDigitPairs(account.LoginName)
                                  ? QString(FromU16(EncodeString(ToU16(account.LoginName)))).toStdString()
                                  : ProtectString(account.LoginName.toStdString());
    profile.WriteString(Section, "Login name", login);
    // An empty password is written as an empty value, which ReadCredential returns as empty
    // without trying to unprotect it.
    profile.WriteString(Section, "Password",
                        account.Password.isEmpty() ? std::string()
                                                   : ProtectString(account.Password.toStdString()));
    profile.WriteInteger(Section, "Security", account.Security);
    profile.WriteInteger(Section, "SSL", account.SSLMethod);
}

// Only asNone combined with a non-empty password counts; unknown Security values are not reported
// here.
bool SendsPasswordInClear(TAccountSecurity security, const QString& password) {
    return security == asNone && !password.isEmpty();
}

QString PasswordStoreText() {
    try {
        const std::string place = ProtectKeyPlace();
        // An empty place means no key is stored yet, so the text names where one would go; an
        // error from either call gives the third text.
        if (!place.empty())
            return QStringLiteral("A saved password is encrypted; its key is kept in %1.")
                .arg(QString::fromStdString(place));
        return QStringLiteral(
                   "A saved password is encrypted; its key will be kept in the desktop's keyring when "
                   "one answers, else in the file %1.")
            .arg(QString::fromStdString(ProtectKeyFileName()));
    } catch (const EProtectError& error) {
        return QStringLiteral("A saved password is encrypted, but its key has no place: %1")
            .arg(QString::fromUtf8(error.what()));
    }
}

bool TAccountItemData::TestSMTPConnection() const {
    // The result is true whenever SmtpTestConnection returns; a failure reaches the caller only as
    // an exception from that call.
    SmtpTestConnection(SMTPConnectionFor(*this));
    return true;
}
