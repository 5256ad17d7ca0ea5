/*
 * Sends one mail message, or tests a login, over SMTP through libcurl's easy interface. A
 * TSmtpSession builds one curl handle from the connection settings: URL, timeouts, TLS mode and
 * version, optional extra authority file, cancel flag and login. Each public entry point then adds
 * its request options and calls Perform once. Every failure surfaces as an ESmtpError. When the
 * library's result hints at a security mode that does not fit the server, the text is extended,
 * for implicit TLS by running a second, plain probe session that asks the server whether it lists
 * STARTTLS.
 */
#include "platform/SmtpClient.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <string_view>

namespace {

struct TEasyRelease {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using TEasyOwner = std::unique_ptr<CURL, TEasyRelease>;

struct TListRelease {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using TListOwner = std::unique_ptr<curl_slist, TListRelease>;

// Once per process, before any handle: curl_global_init is not safe to race.
void InitialiseCurl() {
    // The result is kept beside the flag so that every later call throws again after a failed
    // first initialisation, not only the first caller.
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (result != CURLE_OK)
        throw ESmtpError(std::string("The network library could not start: ") + curl_easy_strerror(result));
}

// What may stand between "smtp://" and the port without changing the address's meaning.
std::string UrlHost(const std::string& hostName) {
    if (hostName.empty())
        throw ESmtpError("No mail server host name is set.");
    // Any colon marks a literal IPv6 address, which may then hold only hex digits, colons and
    // dots: "fe80::1" becomes "[fe80::1]", while "host:25" is refused at the 'h'.
    const bool literalIPv6 = hostName.find(':') != std::string::npos;
    for (const char c : hostName) {
        const auto u = static_cast<unsigned char>(c);
        const bool refused =
            u <= 0x20 || u == 0x7F || std::string_view("/?#@[]\\%").find(c) != std::string_view::npos;
        if (refused || (literalIPv6 && !(std::isxdigit(u) || c == ':' || c == '.')))
            throw ESmtpError("The mail server host name \"" + hostName + "\" is not a valid host name.");
    }
    return literalIPv6 ? "[" + hostName + "]" : hostName;
}

// Trusts the extra authority besides the system's store that curl has loaded already.
CURLcode AddExtraAuthority(CURL*, void* sslContext, void* fileName) {
    auto* context = static_cast<SSL_CTX*>(sslContext);
    // Loading adds to the store curl has already filled, so the system authorities still count; a
    // failure aborts the handshake with CURLE_SSL_CACERT_BADFILE.
    if (SSL_CTX_load_verify_locations(context, static_cast<const char*>(fileName), nullptr) != 1)
        return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
}

size_t DiscardResponse(char*, size_t size, size_t count, void*) {
    // Reporting every byte as taken is required: a smaller count makes curl fail the transfer.
    return size * count;
}

struct TUploadSource {
    const std::string* Text = nullptr;
    size_t Position = 0;
};

size_t ReadUpload(char* buffer, size_t size, size_t count, void* user) {
    auto& source = *static_cast<TUploadSource*>(user);
    // Hands out at most what curl's buffer holds and returns 0 at the end, which curl takes as end
    // of upload; a 10000-byte message read through a 4096-byte buffer goes as 4096, 4096, 1808,
    // then 0.
    const size_t length = std::min(size * count, source.Text->size() - source.Position);
    std::copy_n(source.Text->data() + source.Position, length, buffer);
    source.Position += length;
    return length;
}

// "host:port" as a user reads it in a message.
std::string ServerText(const TSmtpConnection& connection) {
    // Uses the same colon rule as UrlHost, so ::1 on port 465 reads "[::1]:465".
    const bool literalIPv6 = connection.HostName.find(':') != std::string::npos;
    return (literalIPv6 ? "[" + connection.HostName + "]" : connection.HostName) + ":" +
           std::to_string(connection.Port);
}

int CancelCheck(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* flag = static_cast<const std::atomic<bool>*>(cancel);
    // A non-zero return makes curl stop with CURLE_ABORTED_BY_CALLBACK, which Perform turns into
    // the cancellation text.
    return flag != nullptr && flag->load() ? 1 : 0;
}

// What the server said, line by line; what the client sends (the login among it) is never kept.
struct TServerReplies {
    std::string Text;
};

int KeepServerReplies(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto& replies = *static_cast<TServerReplies*>(user);
    // Only incoming response lines are kept, capped near 16 KiB; outgoing commands, the AUTH
    // exchange among them, arrive under other types and are skipped.
    if (type == CURLINFO_HEADER_IN && replies.Text.size() < 16384)
        replies.Text.append(data, size);
    return 0;
}

class TSmtpSession {
public:
    explicit TSmtpSession(const TSmtpConnection& connection) : FConnection(connection) {
        InitialiseCurl();
        FHandle.reset(curl_easy_init());
        if (!FHandle)
            throw ESmtpError("The network library could not make a connection handle.");
        FErrorText[0] = '\0';
        const bool implicitTls = connection.Security == TSmtpSecurity::ssImplicitTls;
        const std::string scheme = implicitTls ? "smtps://" : "smtp://";
        const std::string url = scheme + UrlHost(connection.HostName) + ":" + std::to_string(connection.Port);
        // The buffer is a member, so it lives exactly as long as the handle that writes into it.
        Set(CURLOPT_ERRORBUFFER, FErrorText);
        Set(CURLOPT_URL, url.c_str());
        Set(CURLOPT_PROTOCOLS_STR, "smtp,smtps");
        Set(CURLOPT_NOSIGNAL, 1L);
        Set(CURLOPT_FORBID_REUSE, 1L);
        // The QUIT sent while closing is bounded only by the limit for one answer, not by the overall one:
        // two thirds of the time go to the exchange, the last third is kept for that goodbye.
        const long total = std::max(1L, connection.TimeoutMilliseconds);
        // With 9000 ms the connect and the whole exchange get 6000 ms each and a single answer
        // (3000 / 1000) 3 s; with 1000 ms the answer limit would be 0 s and is raised to 1 s,
        // since that option counts in seconds.
        const long exchange = std::max(1L, total * 2 / 3);
        Set(CURLOPT_CONNECTTIMEOUT_MS, exchange);
        Set(CURLOPT_TIMEOUT_MS, exchange);
        Set(CURLOPT_SERVER_RESPONSE_TIMEOUT, std::max(1L, (total - exchange) / 1000));
        Set(CURLOPT_WRITEFUNCTION, DiscardResponse);
        // The server's replies tell a silent TLS server from a plain one; the callback keeps only them.
        Set(CURLOPT_DEBUGFUNCTION, KeepServerReplies);
        Set(CURLOPT_DEBUGDATA, &FReplies);
        // The debug callback is only called in verbose mode, so the replies would stay empty
        // without this.
        Set(CURLOPT_VERBOSE, 1L);
        if (connection.Cancel != nullptr) {
            Set(CURLOPT_XFERINFOFUNCTION, CancelCheck);
            Set(CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(connection.Cancel));
            // Progress callbacks are off by default; without this the cancel flag would never be
            // read.
            Set(CURLOPT_NOPROGRESS, 0L);
        }
        // With no user name no credentials are set, so curl does not attempt a login.
        if (!connection.UserName.empty()) {
            Set(CURLOPT_USERNAME, connection.UserName.c_str());
            Set(CURLOPT_PASSWORD, connection.Password.c_str());
        }
        switch (connection.Security) {
        case TSmtpSecurity::ssNone:
            Set(CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_NONE));
            break;
        case TSmtpSecurity::ssImplicitTls:
            SetTls();
            break;
        case TSmtpSecurity::ssStartTls:
            // Required: a server that does not offer STARTTLS ends the exchange before the login.
            Set(CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
            SetTls();
            break;
        }
    }

    // Any refused option throws; a throw inside the constructor still frees the handle, since
    // FHandle is already constructed.
    template <typename TValue> void Set(CURLoption option, TValue value) {
        const CURLcode result = curl_easy_setopt(FHandle.get(), option, value);
        if (result != CURLE_OK)
            throw ESmtpError(std::string("The network library refused a setting: ") +
                             curl_easy_strerror(result));
    }

    // Runs the exchange; false with the library's result when it failed.
    CURLcode Run() { return curl_easy_perform(FHandle.get()); }

    void Perform() {
        const CURLcode result = Run();
        if (result == CURLE_OK)
            return;
        std::string text = curl_easy_strerror(result);
        // The error buffer adds curl's detail to the generic text of the code.
        if (FErrorText[0] != '\0')
            text += std::string(": ") + FErrorText;
        if (result == CURLE_ABORTED_BY_CALLBACK && FConnection.Cancel != nullptr &&
            FConnection.Cancel->load())
            text = "The sending was cancelled.";
        else
            text = Explained(result, text);
        // The library never puts the password into its texts; this keeps it so should that change.
        const std::string& password = FConnection.Password;
        // An empty password is skipped, since it would match at every position.
        for (size_t at = password.empty() ? std::string::npos : text.find(password); at != std::string::npos;
             at = text.find(password, at))
            text.replace(at, password.size(), "***");
        throw ESmtpError(text);
    }

    // Read by OffersStartTls on its probe session.
    const std::string& Replies() const { return FReplies.Text; }

private:
    void SetTls() {
        Set(CURLOPT_SSL_VERIFYPEER, 1L);
        // Checks the certificate chain and that the certificate names the host.
        Set(CURLOPT_SSL_VERIFYHOST, 2L);
        // Automatic leaves TLS 1.2 as the lowest version with no highest; each fixed choice ORs a
        // minimum and a maximum of the same version, so only that one can be agreed.
        long version = CURL_SSLVERSION_TLSv1_2;
        switch (FConnection.TlsVersion) {
        case TSmtpTlsVersion::stAutomatic:
            break;
        case TSmtpTlsVersion::stTLSv1_0:
            version =
                static_cast<long>(CURL_SSLVERSION_TLSv1_0) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_0);
            break;
        case TSmtpTlsVersion::stTLSv1_1:
            version =
                static_cast<long>(CURL_SSLVERSION_TLSv1_1) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_1);
            break;
        case TSmtpTlsVersion::stTLSv1_2:
            version =
                static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2);
            break;
        }
        Set(CURLOPT_SSLVERSION, version);
        if (!FConnection.ExtraCaFile.empty()) {
            // A cached store would be shared with later connections that were not asked to trust it.
            Set(CURLOPT_CA_CACHE_TIMEOUT, 0L);
            Set(CURLOPT_SSL_CTX_FUNCTION, AddExtraAuthority);
            // The pointer is into the connection's string, which must stay unchanged while this
            // session runs.
            Set(CURLOPT_SSL_CTX_DATA, const_cast<char*>(FConnection.ExtraCaFile.c_str()));
        }
    }

    // The library's text, with what to change when the chosen security does not fit the server.
    std::string Explained(CURLcode result, const std::string& text) const {
        const std::string server = ServerText(FConnection);
        const TSmtpSecurity security = FConnection.Security;
        const TSmtpTlsVersion version = FConnection.TlsVersion;
        // This text comes from the TLS library when a handshake meets a reply that is not TLS, as
        // when a plain SMTP greeting arrives.
        if (security == TSmtpSecurity::ssImplicitTls && result == CURLE_SSL_CONNECT_ERROR &&
            text.find("wrong version number") != std::string::npos) {
            // The server answered in plain text: ask it, without a login, whether it offers STARTTLS.
            if (OffersStartTls(FConnection))
                return "The server at " + server + " expects STARTTLS; choose STARTTLS or port 465 (" + text +
                       ")";
            return "The server at " + server +
                   " answers in plain text and offers no TLS on this port; choose the port where it offers "
                   "TLS (465 for SSL/TLS, 587 for STARTTLS) (" +
                   text + ")";
        }
        // With CURLUSESSL_ALL a server without STARTTLS ends the exchange before the login, hence
        // this result.
        if (security == TSmtpSecurity::ssStartTls && result == CURLE_USE_SSL_FAILED)
            return "The server at " + server +
                   " does not offer STARTTLS, so nothing was sent, not even the password; choose SSL/TLS "
                   "with the server's TLS port (usually 465) (" +
                   text + ")";
        // Under implicit TLS a greeting only follows the handshake, so an empty record says
        // nothing there.
        if (security != TSmtpSecurity::ssImplicitTls && result == CURLE_OPERATION_TIMEDOUT &&
            FReplies.Text.empty())
            return "The server at " + server +
                   " sent no greeting. A server that expects TLS from the start (usually on port 465) waits "
                   "like this: choose SSL/TLS; otherwise the server is not answering (" +
                   text + ")";
        if (security != TSmtpSecurity::ssNone && result == CURLE_SSL_CONNECT_ERROR &&
            (version == TSmtpTlsVersion::stTLSv1_0 || version == TSmtpTlsVersion::stTLSv1_1))
            return text + std::string(" (the method ") +
                   (version == TSmtpTlsVersion::stTLSv1_0 ? "TLSv1" : "TLSv1_1") +
                   " allows only an old TLS version, which this system or the server refuses; "
                   "\"SSLv23 (default)\" lets both sides agree on the newest)";
        return text;
    }

    // A plain greeting and EHLO, no login: whether the server lists STARTTLS. False when it cannot tell.
    static bool OffersStartTls(const TSmtpConnection& connection) {
        try {
            // The probe has no security, so its own failures are never explained and this never
            // recurses; it uses Run, whose result is ignored, and judges only the replies.
            TSmtpConnection plain = connection;
            plain.Security = TSmtpSecurity::ssNone;
            plain.UserName.clear();
            plain.Password.clear();
            // Capped at 6000 ms so the explanation does not wait a second full timeout.
            plain.TimeoutMilliseconds = std::min(connection.TimeoutMilliseconds, 6000L);
            TSmtpSession probe(plain);
            probe.Set(CURLOPT_CUSTOMREQUEST, "NOOP");
            probe.Set(CURLOPT_NOBODY, 1L);
            probe.Run();
            std::string replies = probe.Replies();
            // Uppercased so the keyword matches whatever case the server writes it in.
            std::transform(replies.begin(), replies.end(), replies.begin(), [](char c) {
                return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            });
            // In an EHLO reply every line but the last starts "250-" and the last starts "250 ".
            return replies.find("250-STARTTLS") != std::string::npos ||
                   replies.find("250 STARTTLS") != std::string::npos;
        } catch (const ESmtpError&) {
            // A probe that cannot even start counts as no STARTTLS.
            return false;
        }
    }

    // A reference: the connection must outlive the session, since the strings and the cancel flag
    // handed to curl point into it.
    const TSmtpConnection& FConnection;
    TEasyOwner FHandle;
    TServerReplies FReplies;
    char FErrorText[CURL_ERROR_SIZE];
};

// An envelope address goes into an SMTP command line as it is.
const std::string& EnvelopeAddress(const std::string& address) {
    // Empty addresses, blanks, control characters and angle brackets are refused, since each would
    // break the "<address>" form in MAIL FROM or RCPT TO.
    const bool refused = address.empty() || std::any_of(address.begin(), address.end(), [](char c) {
                             const auto u = static_cast<unsigned char>(c);
                             return u <= 0x20 || u == 0x7F || c == '<' || c == '>';
                         });
    if (refused)
        throw ESmtpError("\"" + address + "\" is not a usable e-mail address.");
    return address;
}

TListOwner AppendToList(TListOwner list, const std::string& text) {
    // On failure the old list stays in list and is freed as the throw unwinds; on success release
    // hands ownership to the returned head, so no node is freed twice.
    curl_slist* longer = curl_slist_append(list.get(), text.c_str());
    if (longer == nullptr)
        throw ESmtpError("Out of memory while listing the recipients.");
    static_cast<void>(list.release());
    return TListOwner(longer);
}

} // namespace

void SmtpSendMessage(const TSmtpConnection& connection, const std::string& mailFrom,
                     const std::vector<std::string>& recipients, const std::string& message) {
    // Checked before any handle or connection is made.
    if (recipients.empty())
        throw ESmtpError("The message has no recipient.");
    TSmtpSession session(connection);
    TListOwner recipientList;
    for (const std::string& recipient : recipients)
        recipientList = AppendToList(std::move(recipientList), "<" + EnvelopeAddress(recipient) + ">");
    const std::string sender = "<" + EnvelopeAddress(mailFrom) + ">";
    // The upload source, sender and recipient list are read by curl during Perform, so they must
    // stay alive until it returns.
    TUploadSource source{&message, 0};
    session.Set(CURLOPT_MAIL_FROM, sender.c_str());
    session.Set(CURLOPT_MAIL_RCPT, recipientList.get());
    session.Set(CURLOPT_UPLOAD, 1L);
    session.Set(CURLOPT_READFUNCTION, ReadUpload);
    session.Set(CURLOPT_READDATA, &source);
    // Tells curl the full size so it knows the upload's length ahead of the reads.
    session.Set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
    session.Perform();
}

void SmtpTestConnection(const TSmtpConnection& connection) {
    TSmtpSession session(connection);
    // A harmless command after the greeting and the login; closing the connection sends QUIT.
    session.Set(CURLOPT_CUSTOMREQUEST, "NOOP");
    // No body: the exchange stops after the command, with no MAIL or DATA.
    session.Set(CURLOPT_NOBODY, 1L);
    session.Perform();
}
