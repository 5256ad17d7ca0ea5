#include "app/core/MailMessage.h"

#include <QLocale>
#include <QRegularExpression>
#include <QUuid>

namespace {

const QByteArray LineBreak = QByteArrayLiteral("\r\n");

bool IsAscii(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// A header value made from one line of item data: a line break would start a header of its own.
QString SingleLine(const QString& text) {
    QString line;
    line.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool control = u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029;
        line += control ? QChar(u' ') : c;
    }
    return line.simplified();
}

// Encoded words of at most 64 characters (room for the field name before the first), cut between whole
// characters, folded onto continuation lines.
QByteArray EncodedWords(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray result;
    qsizetype start = 0;
    while (start < utf8.size()) {
        qsizetype end = std::min(start + 39, utf8.size());
        while (end < utf8.size() && end > start + 1 && (static_cast<uint8_t>(utf8[end]) & 0xC0) == 0x80)
            --end;
        if (!result.isEmpty())
            result += LineBreak + ' ';
        result += "=?UTF-8?B?" + utf8.mid(start, end - start).toBase64() + "?=";
        start = end;
    }
    return result;
}

// Header text: printable ASCII of sensible length as it is, anything else as encoded words.
QByteArray HeaderText(const QString& text) {
    if (IsAscii(text) && text.size() <= 900 && !text.contains(QStringLiteral("=?")))
        return text.toLatin1();
    return EncodedWords(text);
}

QByteArray DisplayName(const QString& name) {
    const QString line = SingleLine(name);
    if (!IsAscii(line) || line.contains(QStringLiteral("=?")))
        return EncodedWords(line);
    static const QRegularExpression atoms(QStringLiteral("^[A-Za-z0-9!#$%&'*+/=?^_`{|}~ -]*$"));
    if (atoms.match(line).hasMatch())
        return line.toLatin1();
    QString quoted = line;
    quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    return '"' + quoted.toLatin1() + '"';
}

QByteArray Mailbox(const TMailAddress& address) {
    const QByteArray bare = address.Address.toLatin1();
    const QString name = SingleLine(address.Name);
    return name.isEmpty() ? bare : DisplayName(name) + " <" + bare + '>';
}

QByteArray MailboxList(const QList<TMailAddress>& addresses) {
    QByteArray list;
    for (const TMailAddress& address : addresses) {
        if (!list.isEmpty())
            list += ',' + LineBreak + ' ';
        list += Mailbox(address);
    }
    return list;
}

QByteArray Base64Lines(const QByteArray& data) {
    const QByteArray encoded = data.toBase64();
    QByteArray lines;
    for (qsizetype at = 0; at < encoded.size(); at += 76)
        lines += encoded.mid(at, 76) + LineBreak;
    return lines;
}

// The body's lines joined by CR LF, whatever line breaks it came with.
QString BodyLines(const QString& body) {
    QString text = body;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    return text.split(u'\n').join(QStringLiteral("\r\n"));
}

// RFC 5322: "Thu, 17 Dec 2026 02:56:21 +0100". The zone is written in whole minutes, so a local time
// whose offset has seconds (old local mean times) is shown at the matching whole-minute offset.
QByteArray DateText(const QDateTime& date) {
    const int minutes = date.offsetFromUtc() / 60;
    const QDateTime shown = date.toOffsetFromUtc(minutes * 60);
    const int magnitude = std::abs(minutes);
    const QString zone =
        QString(QLatin1Char(minutes < 0 ? '-' : '+')) + QStringLiteral("%1%2")
                                                            .arg(magnitude / 60, 2, 10, QLatin1Char('0'))
                                                            .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
    return (QLocale::c().toString(shown, QStringLiteral("ddd, d MMM yyyy HH:mm:ss ")) + zone).toLatin1();
}

} // namespace

QString CheckedAddress(const QString& address) {
    const QString trimmed = address.trimmed();
    // Unquoted local part and a host name or literal: what every server takes without SMTPUTF8.
    static const QRegularExpression usable(
        QStringLiteral("^[A-Za-z0-9!#$%&'*+/=?^_`{|}~.-]+@([A-Za-z0-9.-]+|\\[[A-Za-z0-9.:]+\\])$"));
    if (!usable.match(trimmed).hasMatch())
        throw EMailError("\"" + SingleLine(trimmed).toStdString() + "\" is not a usable e-mail address.");
    return trimmed;
}

QList<TMailAddress> ParseAddressList(const QString& list) {
    QList<TMailAddress> addresses;
    for (const QString& entry : list.split(u',')) {
        const QString trimmed = entry.trimmed();
        if (trimmed.isEmpty())
            continue;
        TMailAddress address;
        const qsizetype open = trimmed.lastIndexOf(u'<');
        if (open >= 0 && trimmed.endsWith(u'>')) {
            address.Name = SingleLine(trimmed.left(open));
            if (address.Name.size() >= 2 && address.Name.startsWith(u'"') && address.Name.endsWith(u'"'))
                address.Name = address.Name.mid(1, address.Name.size() - 2);
            address.Address = CheckedAddress(trimmed.mid(open + 1, trimmed.size() - open - 2));
        } else {
            address.Address = CheckedAddress(trimmed);
        }
        addresses.append(address);
    }
    return addresses;
}

TComposedMail ComposeMailMessage(const TMailMessage& message, const QDateTime& date) {
    if (message.FromAddress.trimmed().isEmpty())
        throw EMailError("No sender address is set.");
    const TMailAddress from{message.FromName, CheckedAddress(message.FromAddress)};
    const QList<TMailAddress> to = ParseAddressList(message.To);
    const QList<TMailAddress> cc = ParseAddressList(message.CC);
    if (to.isEmpty() && cc.isEmpty())
        throw EMailError("No recipient address is set.");

    TComposedMail mail;
    mail.MailFrom = from.Address.toLatin1();
    for (const TMailAddress& address : to + cc)
        mail.Recipients.append(address.Address.toLatin1());

    const QByteArray id = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    const QByteArray boundary = "=_Glintwatch_" + id;
    const QByteArray domain = mail.MailFrom.mid(mail.MailFrom.indexOf('@') + 1);
    QByteArray& text = mail.Text;
    text += "From: " + Mailbox(from) + LineBreak;
    if (!to.isEmpty())
        text += "To: " + MailboxList(to) + LineBreak;
    if (!cc.isEmpty())
        text += "Cc: " + MailboxList(cc) + LineBreak;
    text += "Subject: " + HeaderText(SingleLine(message.Subject)) + LineBreak;
    text += "Date: " + DateText(date) + LineBreak;
    text += "Message-ID: <" + id + '@' + domain + '>' + LineBreak;
    text += "MIME-Version: 1.0" + LineBreak;
    text += "Content-Type: multipart/mixed;" + LineBreak + " boundary=\"" + boundary + '"' + LineBreak;
    text += LineBreak;
    text += "This is a multi-part message in MIME format." + LineBreak;

    const QString body = BodyLines(message.Body);
    const bool plain = IsAscii(body) && !body.contains(QString::fromLatin1(boundary)) &&
                       std::ranges::all_of(body.split(QStringLiteral("\r\n")),
                                           [](const QString& line) { return line.size() <= 998; });
    text += "--" + boundary + LineBreak;
    text += "Content-Type: text/plain; charset=UTF-8" + LineBreak;
    if (plain) {
        text += "Content-Transfer-Encoding: 7bit" + LineBreak + LineBreak;
        text += body.toLatin1() + LineBreak;
    } else {
        text += "Content-Transfer-Encoding: base64" + LineBreak + LineBreak;
        text += Base64Lines(body.toUtf8());
    }
    if (message.Attachment) {
        text += "--" + boundary + LineBreak;
        text += QByteArray("Content-Type: image/png; name=\"") + ScreenshotFileName + '"' + LineBreak;
        text += "Content-Transfer-Encoding: base64" + LineBreak;
        text +=
            QByteArray("Content-Disposition: attachment; filename=\"") + ScreenshotFileName + '"' + LineBreak;
        text += LineBreak;
        text += Base64Lines(*message.Attachment);
    }
    text += "--" + boundary + "--" + LineBreak;
    return mail;
}
