// Composing and sending one e-mail through the program's one SMTP account. These calls block until the
// exchange ends; the program runs them on the mail sender's thread (MailSender.h), never on its main one.
#pragma once

#include "app/core/AccountItemData.h"
#include "app/core/DetectionReport.h"
#include "app/core/MailMessage.h"
#include "platform/SmtpClient.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <optional>

// Test settings: a certificate file trusted besides the system's store, and a shorter time-out in
// milliseconds (never a longer one than SmtpTimeoutMilliseconds).
inline constexpr char SmtpCaFileVariable[] = "GLINTWATCH_SMTP_CA_FILE";
inline constexpr char SmtpTimeoutVariable[] = "GLINTWATCH_SMTP_TIMEOUT_MS";

// The connection the account describes. Implicit TLS moves the plain SMTP and submission ports (25,
// 587) to 465; STARTTLS keeps the port. Throws EMailError for what must not be sent with: a security
// value other than None, SSL/TLS and STARTTLS (a damaged file must not send the login in the clear), a
// port outside 1 to 65535, or a method the system's TLS library no longer offers (SSLv2, SSLv3).
TSmtpConnection SMTPConnectionFor(const TAccountItemData& account);

// Composes and sends one message; throws (EMailError, ESmtpError) with a text for the user. Nothing is
// retried. cancel, when given and set, ends the exchange.
void SendSMTPMessage(const TAccountItemData& account, const TMailMessage& message,
                     const std::atomic<bool>* cancel = nullptr);

// The item's notification: subject "<EmailSubject> - <ItemName>"; with AttachScreenshot the capture as
// "Screenshot.png" (see AttachScreenshot).
TMailMessage NotificationMessage(const TEMailNotice& notice, const TScanPicture* capture);

// The capture as PNG bytes; empty without a capture or when the picture library is unavailable.
QByteArray ScreenshotAttachment(const TScanPicture* capture);

// Attaches the capture to message. A capture that is missing or cannot be encoded is not sent as an
// empty file: the body says so (ScreenshotNotAttached) and false is returned, for the caller to log.
bool AttachScreenshot(TMailMessage& message, const TScanPicture* capture);
inline constexpr char ScreenshotNotAttached[] =
    "The screenshot could not be attached: it could not be encoded as a PNG picture.";

// One message for the account dialog's "Send a test e-mail" to address: from the login name when that is
// an address, else from address itself.
TMailMessage TestMessage(const TAccountItemData& account, const QString& address);
