// The notification message as it goes over SMTP: headers, the text part and the optional screenshot,
// with every header value made from item data kept on its own line.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

// A message that cannot be made from the given values; the text is for the user.
class EMailError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TMailAddress {
    QString Name; // may be empty
    QString Address;
};

// "a@example.com, Name <b@example.com>": entries separated by commas, blank ones skipped. Throws
// EMailError for an entry that is no usable address (line breaks, spaces, non-ASCII, no "@").
QList<TMailAddress> ParseAddressList(const QString& list);
// One bare address, trimmed; throws EMailError like ParseAddressList.
QString CheckedAddress(const QString& address);

struct TMailMessage {
    QString FromName;
    QString FromAddress;
    QString To; // comma-separated lists
    QString CC;
    QString Subject;
    QString Body;
    std::optional<QByteArray> Attachment; // sent as "Screenshot.png", image/png, even when empty
};

struct TComposedMail {
    QByteArray Text; // the whole message, CR LF lines
    QByteArray MailFrom;
    QList<QByteArray> Recipients; // To and CC
};

inline constexpr char ScreenshotFileName[] = "Screenshot.png";

// multipart/mixed with one text part and at most one attachment. Line breaks and other control
// characters in the subject and names become spaces; text outside ASCII is sent as encoded words.
// Throws EMailError when there is no usable sender or no recipient.
TComposedMail ComposeMailMessage(const TMailMessage& message, const QDateTime& date);
