#include "app/core/AccountItemData.h"

#include "app/core/EMailNotification.h"
#include "app/core/StrEncoder.h"
#include "platform/Profile.h"
#include "platform/Protect.h"

#include <algorithm>

namespace {

constexpr std::string_view Section = "SMTP";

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
    if (IsProtectedText(value)) {
        try {
            return QString::fromStdString(UnprotectString(value));
        } catch (const EProtectError&) {
            unreadable = true;
            return {};
        }
    }
    return FromU16(DecodeString(ToU16(QString::fromStdString(value))));
}

// Digit pairs keep only the low byte of a character.
bool FitsDigitPairs(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xFF; });
}

} // namespace

void LoadSMTPSettings(const TProfile& profile, TAccountItemData& account, bool* unreadable) {
    bool lost = false;
    account.ItemName =
        QString::fromStdString(profile.ReadString(Section, "Item name", "E-mail account name"));
    account.HostName = QString::fromStdString(profile.ReadString(Section, "Host name", "smtp.example.com"));
    account.Port = profile.ReadInteger(Section, "Port", 465);
    account.LoginName = ReadCredential(profile, "Login name", lost);
    account.Password = ReadCredential(profile, "Password", lost);
    account.Security =
        static_cast<TAccountSecurity>(static_cast<uint8_t>(profile.ReadInteger(Section, "Security", 1)));
    account.SSLMethod = static_cast<uint8_t>(profile.ReadInteger(Section, "SSL", 1));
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
    profile.WriteString(Section, "Password",
                        account.Password.isEmpty() ? std::string()
                                                   : ProtectString(account.Password.toStdString()));
    profile.WriteInteger(Section, "Security", account.Security);
    profile.WriteInteger(Section, "SSL", account.SSLMethod);
}

bool TAccountItemData::TestSMTPConnection() const {
    SmtpTestConnection(SMTPConnectionFor(*this));
    return true;
}
