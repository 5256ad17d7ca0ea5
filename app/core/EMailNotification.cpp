#include "app/core/EMailNotification.h"

#include "common/FreeImageLoader.h"

#include <QDateTime>

#include <vector>

TSmtpConnection SMTPConnectionFor(const TAccountItemData& account) {
    TSmtpConnection connection;
    connection.HostName = account.HostName.trimmed().toStdString();
    if (account.Port < MinSMTPPort || account.Port > MaxSMTPPort)
        throw EMailError("The server port " + std::to_string(account.Port) +
                         " is not a port (1 to 65535); set the port in the account settings.");
    connection.Port = static_cast<uint16_t>(account.Port);
    connection.UserName = account.LoginName.toStdString();
    connection.Password = account.Password.toStdString();
    switch (account.Security) {
    case asNone:
        connection.Security = TSmtpSecurity::ssNone;
        break;
    case asSSLTLS:
        connection.Security = TSmtpSecurity::ssImplicitTls;
        if (connection.Port == 25 || connection.Port == 587)
            connection.Port = 465;
        break;
    case asSTARTTLS:
        connection.Security = TSmtpSecurity::ssStartTls;
        break;
    default:
        throw EMailError(
            "The stored connection security is none of \"None\", \"SSL/TLS\" and \"STARTTLS\", so "
            "nothing is sent; choose one in the account settings.");
    }
    if (connection.Security != TSmtpSecurity::ssNone) {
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
            throw EMailError("The stored TLS method is unknown; choose one in the account settings.");
        }
    }
    connection.ExtraCaFile = qEnvironmentVariable(SmtpCaFileVariable).toStdString();
    bool valid = false;
    const long shorter = qEnvironmentVariable(SmtpTimeoutVariable).toLong(&valid);
    if (valid && shorter > 0 && shorter < SmtpTimeoutMilliseconds)
        connection.TimeoutMilliseconds = shorter;
    return connection;
}

void SendSMTPMessage(const TAccountItemData& account, const TMailMessage& message,
                     const std::atomic<bool>* cancel) {
    TSmtpConnection connection = SMTPConnectionFor(account);
    connection.Cancel = cancel;
    const TComposedMail mail = ComposeMailMessage(message, QDateTime::currentDateTime());
    std::vector<std::string> recipients;
    for (const QByteArray& recipient : mail.Recipients)
        recipients.push_back(recipient.toStdString());
    SmtpSendMessage(connection, mail.MailFrom.toStdString(), recipients, mail.Text.toStdString());
}

TMailMessage NotificationMessage(const TEMailNotice& notice, const TScanPicture* capture) {
    TMailMessage message{notice.EmailFromName,
                         notice.EmailFromAddress,
                         notice.EmailTo,
                         notice.EmailCC,
                         notice.EmailSubject + QStringLiteral(" - ") + notice.ItemName,
                         notice.Body,
                         std::nullopt};
    if (notice.AttachScreenshot)
        AttachScreenshot(message, capture);
    return message;
}

bool AttachScreenshot(TMailMessage& message, const TScanPicture* capture) {
    QByteArray png = ScreenshotAttachment(capture);
    if (png.isEmpty()) {
        message.Attachment.reset();
        message.Body += QStringLiteral("\r\n\r\n") + QString::fromLatin1(ScreenshotNotAttached);
        return false;
    }
    message.Attachment = std::move(png);
    return true;
}

QByteArray ScreenshotAttachment(const TScanPicture* capture) {
    std::vector<uint8_t> stream;
    if (capture != nullptr) {
        // The record is only read.
        const TBitmapHandleRecord handle{capture->Width, capture->Height, 32, capture->Stride(),
                                         const_cast<uint32_t*>(capture->Pixels.data())};
        SaveBitmapHandleToStream(&handle, FIF_PNG_, stream);
    }
    return QByteArray(reinterpret_cast<const char*>(stream.data()), static_cast<qsizetype>(stream.size()));
}

TMailMessage TestMessage(const TAccountItemData& account, const QString& address) {
    const QString login = account.LoginName.trimmed();
    const bool loginIsAddress = login.contains(u'@') && !login.contains(u' ');
    const QString security = account.Security == asSSLTLS     ? QStringLiteral("SSL/TLS")
                             : account.Security == asSTARTTLS ? QStringLiteral("STARTTLS")
                                                              : QStringLiteral("None");
    TMailMessage message;
    message.FromName = QStringLiteral("Glintwatch");
    message.FromAddress = loginIsAddress ? login : address.trimmed();
    message.To = address;
    message.Subject = QStringLiteral("Glintwatch test e-mail");
    message.Body =
        QStringLiteral("This test e-mail was sent by Glintwatch through the account \"%1\" "
                       "(server %2, port %3, connection security %4).\r\nNotifications of "
                       "detections will come the same way.")
            .arg(account.ItemName, account.HostName.trimmed(), QString::number(account.Port), security);
    return message;
}
