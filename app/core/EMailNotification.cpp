#include "app/core/EMailNotification.h"

#include "app/core/MailMessage.h"
#include "common/FreeImageLoader.h"

#include <QDateTime>

#include <vector>

TSmtpConnection SMTPConnectionFor(const TAccountItemData& account) {
    TSmtpConnection connection;
    connection.HostName = account.HostName.trimmed().toStdString();
    connection.Port = static_cast<uint16_t>(account.Port);
    connection.UserName = account.LoginName.toStdString();
    connection.Password = account.Password.toStdString();
    connection.ImplicitTls = account.Security == asSSLTLS;
    if (connection.ImplicitTls) {
        if (connection.Port == 25 || connection.Port == 587)
            connection.Port = 465;
        switch (account.SSLMethod) {
        case 0:
            throw EMailError(
                "The method SSLv2 is not offered: the system's TLS library refuses it as unsafe. "
                "Choose \"SSLv23 (default)\" in the account settings.");
        case 1:
            connection.TlsVersion = TSmtpTlsVersion::stAutomatic;
            break;
        case 2:
            throw EMailError(
                "The method SSLv3 is not offered: the system's TLS library refuses it as unsafe. "
                "Choose \"SSLv23 (default)\" in the account settings.");
        case 3:
            connection.TlsVersion = TSmtpTlsVersion::stTLSv1_0;
            break;
        case 4:
            connection.TlsVersion = TSmtpTlsVersion::stTLSv1_1;
            break;
        case 5:
            connection.TlsVersion = TSmtpTlsVersion::stTLSv1_2;
            break;
        default:
            throw EMailError("The stored TLS method " + std::to_string(account.SSLMethod) + " is unknown.");
        }
    }
    connection.ExtraCaFile = qEnvironmentVariable(SmtpCaFileVariable).toStdString();
    bool valid = false;
    const long shorter = qEnvironmentVariable(SmtpTimeoutVariable).toLong(&valid);
    if (valid && shorter > 0 && shorter < SmtpTimeoutMilliseconds)
        connection.TimeoutMilliseconds = shorter;
    return connection;
}

void SendSMTPMessage(TDialogs& dialogs, const TAccountItemData& account, const QString& fromName,
                     const QString& fromAddress, const QString& to, const QString& cc, const QString& subject,
                     const QString& body, const std::optional<QByteArray>& attachment) {
    try {
        const TComposedMail mail =
            ComposeMailMessage(TMailMessage{fromName, fromAddress, to, cc, subject, body, attachment},
                               QDateTime::currentDateTime());
        std::vector<std::string> recipients;
        for (const QByteArray& recipient : mail.Recipients)
            recipients.push_back(recipient.toStdString());
        SmtpSendMessage(SMTPConnectionFor(account), mail.MailFrom.toStdString(), recipients,
                        mail.Text.toStdString());
    } catch (const std::exception& error) {
        dialogs.MessageBox(QStringLiteral("ERROR: ") + QString::fromUtf8(error.what()), miWarning, mbCancel);
    }
}

void SendEMailNotification(TDialogs& dialogs, const TAccountItemData& account, const TEMailNotice& notice) {
    const QString subject = notice.EmailSubject + QStringLiteral(" - ") + notice.ItemName;
    std::optional<QByteArray> attachment;
    if (notice.AttachScreenshot) {
        std::vector<uint8_t> stream;
        if (const TScanPicture* capture = notice.BitmapScreenCapture; capture != nullptr) {
            // The record is only read.
            const TBitmapHandleRecord handle{capture->Width, capture->Height, 32, capture->Stride(),
                                             const_cast<uint32_t*>(capture->Pixels.data())};
            SaveBitmapHandleToStream(&handle, FIF_PNG_, stream);
        }
        attachment =
            QByteArray(reinterpret_cast<const char*>(stream.data()), static_cast<qsizetype>(stream.size()));
    }
    SendSMTPMessage(dialogs, account, notice.EmailFromName, notice.EmailFromAddress, notice.EmailTo,
                    notice.EmailCC, subject, notice.Body, attachment);
}
