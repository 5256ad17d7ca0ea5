// Sending the notification e-mail through the program's one SMTP account. Synchronous: it returns when
// the message was sent or the failure was shown.
#pragma once

#include "app/core/AccountItemData.h"
#include "app/core/DetectionReport.h"
#include "app/core/Dialogs.h"
#include "platform/SmtpClient.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Test settings: a certificate file trusted besides the system's store, and a shorter time-out in
// milliseconds (never a longer one than SmtpTimeoutMilliseconds).
inline constexpr char SmtpCaFileVariable[] = "GLINTWATCH_SMTP_CA_FILE";
inline constexpr char SmtpTimeoutVariable[] = "GLINTWATCH_SMTP_TIMEOUT_MS";

// The connection the account describes. Implicit TLS moves the plain SMTP and submission ports (25,
// 587) to 465. Throws EMailError for a method the system's TLS library no longer offers (SSLv2, SSLv3).
TSmtpConnection SMTPConnectionFor(const TAccountItemData& account);

// Composes and sends one message; any failure is shown as a warning "ERROR: " + its text with one
// Cancel button. Nothing is retried.
void SendSMTPMessage(TDialogs& dialogs, const TAccountItemData& account, const QString& fromName,
                     const QString& fromAddress, const QString& to, const QString& cc, const QString& subject,
                     const QString& body, const std::optional<QByteArray>& attachment);

// The item's notification: subject "<EmailSubject> - <ItemName>", the capture as "Screenshot.png"
// when asked (empty when the picture library is unavailable).
void SendEMailNotification(TDialogs& dialogs, const TAccountItemData& account, const TEMailNotice& notice);
