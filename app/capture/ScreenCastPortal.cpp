/*
 * Runs one ScreenCast conversation with the desktop portal on the session bus as a chain of
 * asynchronous steps: read the interface's properties, then CreateSession, SelectSources and
 * Start, each answered by a Response signal on a request object. FStep names the outstanding step.
 * Ask sends a call while listening on its request path, OnResponse passes a successful answer to
 * Proceed, and Proceed issues the next step. Finish ends the chain only once, records the step it
 * ended at and emits Finished. The session's Closed signal and the portal leaving the bus also end
 * or report the conversation. After poStarted, OpenPipeWireRemote hands out a duplicated
 * descriptor for the session's streams.
 */
#include "app/capture/ScreenCastPortal.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>

#include <atomic>

namespace {

const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString ScreenCastInterface = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString RequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString SessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// SourceMonitor goes into SelectSources' "types". CursorHidden is tested as a bit of
// AvailableCursorModes and then sent as "cursor_mode". PersistUntilRevoked is sent as
// "persist_mode", but only to portals of version 4 or later.
constexpr uint32_t SourceMonitor = 1;
constexpr uint32_t CursorHidden = 1;
constexpr uint32_t PersistUntilRevoked = 2;
// A portal that does not answer a step that asks nobody anything is not coming back.
constexpr int CallTimeoutMilliseconds = 30000;

// Unique among this process's requests and sessions: the portal derives object paths from them.
QString NewToken() {
    // The counter is atomic so that calls from several threads still get distinct tokens; the
    // first call yields suffix 1, the next 2, and so on.
    static std::atomic<unsigned> counter{0};
    return QStringLiteral("glintwatch%1").arg(++counter);
}

// The portal's request objects live under the caller's bus name, ":1.42" becoming "1_42".
QString RequestPath(const QString& token) {
    // The result must equal the path the portal builds, character for character, or the Response
    // signal is never caught.
    QString sender = QDBusConnection::sessionBus().baseService();
    if (sender.startsWith(u':'))
        sender.remove(0, 1);
    sender.replace(u'.', u'_');
    return PortalPath + QStringLiteral("/request/") + sender + u'/' + token;
}

QVariant ObjectPath(const QString& path) {
    // Wrapped so that Qt marshals it with the object-path type; a plain QString would go out as a
    // string argument.
    return QVariant::fromValue(QDBusObjectPath(path));
}

// On false, first and second are left as they were; callers store the return value as HasPosition
// or HasSize.
bool ReadPair(const QVariant& value, int32_t& first, int32_t& second) {
    if (!value.canConvert<QDBusArgument>())
        return false;
    const auto argument = value.value<QDBusArgument>();
    // Read only what has the documented type: libdbus does not survive reading anything else as it.
    if (argument.currentSignature() != QStringLiteral("(ii)"))
        return false;
    argument.beginStructure();
    argument >> first >> second;
    argument.endStructure();
    return true;
}

// Start's "streams": a(ua{sv}).
std::vector<TPortalStream> ReadStreams(const QVariant& value) {
    // A missing or mistyped "streams" value yields an empty list, and Proceed treats an empty list
    // as a failed start.
    std::vector<TPortalStream> streams;
    if (!value.canConvert<QDBusArgument>())
        return streams;
    const auto argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QStringLiteral("a(ua{sv})"))
        return streams;
    argument.beginArray();
    while (!argument.atEnd()) {
        TPortalStream stream;
        QVariantMap properties;
        // Each stream's properties map may lack "position", "size" or both; ReadPair decides each
        // one separately.
        uint node = 0;
        argument.beginStructure();
        argument >> node >> properties;
        argument.endStructure();
        stream.NodeId = node;
        stream.HasPosition = ReadPair(properties.value(QStringLiteral("position")), stream.X, stream.Y);
        stream.HasSize = ReadPair(properties.value(QStringLiteral("size")), stream.Width, stream.Height);
        streams.push_back(stream);
    }
    argument.endArray();
    return streams;
}

} // namespace

TScreenCastPortal::TScreenCastPortal(QObject* parent) : QObject(parent) {
    // A portal that ends (crashes, restarts) in the middle of the conversation would never answer.
    auto* watcher = new QDBusServiceWatcher(PortalService, QDBusConnection::sessionBus(),
                                            QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, &TScreenCastPortal::OnPortalGone);
}

// Finish ignores calls once the step is psDone, so the portal leaving after the conversation has
// ended changes nothing.
void TScreenCastPortal::OnPortalGone() {
    Finish(poFailed, QStringLiteral("the desktop portal ended during the screen cast request"));
}

// The Closed slot is disconnected before Close is sent, so a late signal cannot reach this object
// while it is being destroyed. NoBlock means the destructor never waits on the bus.
TScreenCastPortal::~TScreenCastPortal() {
    StopListening();
    if (FSessionHandle.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.disconnect(PortalService, FSessionHandle, SessionInterface, QStringLiteral("Closed"), this,
                   SLOT(OnSessionClosed(QVariantMap)));
    bus.call(QDBusMessage::createMethodCall(PortalService, FSessionHandle, SessionInterface,
                                            QStringLiteral("Close")),
             QDBus::NoBlock);
}

// Stores the options that Proceed uses later, then reads the ScreenCast properties. Absent
// properties read as 0, which means no persistence options and no cursor_mode.
void TScreenCastPortal::Open(const QString& restoreToken, bool multiple) {
    FRestoreToken = restoreToken;
    FMultiple = multiple;
    FStep = psProperties;
    QDBusMessage message = QDBusMessage::createMethodCall(PortalService, PortalPath,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("GetAll"));
    message << ScreenCastInterface;
    auto* watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(message, CallTimeoutMilliseconds), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        // deleteLater, because the watcher is still emitting the signal being handled.
        call->deleteLater();
        const QDBusPendingReply<QVariantMap> reply = *call;
        if (reply.isError()) {
            Finish(poFailed, QStringLiteral("the desktop portal's screen cast is not available (%1)")
                                 .arg(reply.error().message()));
            return;
        }
        FVersion = reply.value().value(QStringLiteral("version")).toUInt();
        FCursorModes = reply.value().value(QStringLiteral("AvailableCursorModes")).toUInt();
        // The step is set before Ask, because Ask captures it to recognise stale replies.
        FStep = psCreateSession;
        Ask(QStringLiteral("CreateSession"), {}, {{QStringLiteral("session_handle_token"), NewToken()}});
    });
}

// Options are taken by value, so adding handle_token does not touch the caller's map.
void TScreenCastPortal::Ask(const QString& method, const QList<QVariant>& arguments, QVariantMap options) {
    const QString token = NewToken();
    options.insert(QStringLiteral("handle_token"), token);
    // Listening before asking: the answer may come before the call's reply.
    const QString expected = RequestPath(token);
    ListenTo(expected);
    QDBusMessage message =
        QDBusMessage::createMethodCall(PortalService, PortalPath, ScreenCastInterface, method);
    QList<QVariant> all = arguments;
    // The options map is always the last argument. For Start the list becomes the session path, an
    // empty parent window, then the options.
    all << options;
    message.setArguments(all);
    auto* watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(message, CallTimeoutMilliseconds), this);
    // If a Response has already moved FStep on, or Finish has ended the conversation, the reply to
    // this call is stale and is dropped.
    const TStep step = FStep;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, method, expected, step](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                // Answered already, or the conversation has ended.
                if (FStep != step || FRequestPath != expected)
                    return;
                const QDBusPendingReply<QDBusObjectPath> reply = *call;
                if (reply.isError()) {
                    Finish(poFailed, QStringLiteral("the desktop portal refused %1 (%2)")
                                         .arg(method, reply.error().message()));
                    return;
                }
                // Portals older than the token scheme answer on a path of their own choosing.
                if (reply.value().path() != expected)
                    ListenTo(reply.value().path());
            });
}

// Only one request path is watched at a time, because any earlier subscription is dropped first.
// FRequestPath also serves as the marker that Ask's reply handler compares.
void TScreenCastPortal::ListenTo(const QString& requestPath) {
    StopListening();
    FRequestPath = requestPath;
    QDBusConnection::sessionBus().connect(PortalService, FRequestPath, RequestInterface,
                                          QStringLiteral("Response"), this,
                                          SLOT(OnResponse(uint, QVariantMap)));
}

void TScreenCastPortal::StopListening() {
    if (FRequestPath.isEmpty())
        return;
    QDBusConnection::sessionBus().disconnect(PortalService, FRequestPath, RequestInterface,
                                             QStringLiteral("Response"), this,
                                             SLOT(OnResponse(uint, QVariantMap)));
    FRequestPath.clear();
}

void TScreenCastPortal::OnResponse(uint code, const QVariantMap& results) {
    // Listening stops first so that each request is acted on only once.
    StopListening();
    // The conversation may already be over, for instance after the session closed or the portal
    // left the bus; a late answer is then ignored.
    if (FStep == psDone)
        return;
    // 1: the user said no (or closed the dialog); 2: the portal ended the request otherwise.
    if (code == 1) {
        Finish(poRefused, QStringLiteral("capture not permitted"));
        return;
    }
    if (code != 0) {
        Finish(poFailed,
               QStringLiteral("the desktop portal ended the screen cast request (code %1)").arg(code));
        return;
    }
    // Code 0 is success, and its results drive the next step.
    Proceed(results);
}

// Each case takes one step's results and starts the next step. Responses that arrive in any other
// step fall to default and are ignored.
void TScreenCastPortal::Proceed(const QVariantMap& results) {
    switch (FStep) {
    case psCreateSession: {
        FSessionHandle = results.value(QStringLiteral("session_handle")).toString();
        if (FSessionHandle.isEmpty()) {
            Finish(poFailed, QStringLiteral("the desktop portal made no screen cast session"));
            return;
        }
        // Subscribed as soon as the handle is known, so a session the desktop closes during
        // selection ends the conversation through OnSessionClosed.
        QDBusConnection::sessionBus().connect(PortalService, FSessionHandle, SessionInterface,
                                              QStringLiteral("Closed"), this,
                                              SLOT(OnSessionClosed(QVariantMap)));
        QVariantMap options{{QStringLiteral("types"), QVariant::fromValue(SourceMonitor)},
                            {QStringLiteral("multiple"), FMultiple}};
        // The cursor would hide what lies under it, and a picture with a cursor on it would not be found.
        if (FCursorModes & CursorHidden)
            options.insert(QStringLiteral("cursor_mode"), QVariant::fromValue(CursorHidden));
        // Older portals do not get persistence options. A stored token is offered only together
        // with persist_mode.
        if (FVersion >= 4) {
            options.insert(QStringLiteral("persist_mode"), QVariant::fromValue(PersistUntilRevoked));
            if (!FRestoreToken.isEmpty())
                options.insert(QStringLiteral("restore_token"), FRestoreToken);
        }
        FStep = psSelectSources;
        Ask(QStringLiteral("SelectSources"), {ObjectPath(FSessionHandle)}, options);
        return;
    }
    case psSelectSources:
        FStep = psStart;
        Ask(QStringLiteral("Start"), {ObjectPath(FSessionHandle), QString()}, {});
        return;
    case psStart:
        FStreams = ReadStreams(results.value(QStringLiteral("streams")));
        // May be empty when the portal gives no token; the caller then stores an empty line.
        FNewToken = results.value(QStringLiteral("restore_token")).toString();
        if (FStreams.empty()) {
            Finish(poFailed, QStringLiteral("the desktop portal started a screen cast without a monitor"));
            return;
        }
        Finish(poStarted);
        return;
    default:
        return;
    }
}

// FFailedStep is written on success as well, but SelectionFailed reads it only together with
// poFailed. Example: a rejected token failing at psStart leaves FFailedStep at psStart, so
// SelectionFailed returns true.
void TScreenCastPortal::Finish(TOutcome outcome, const QString& error) {
    if (FStep == psDone)
        return;
    StopListening();
    FFailedStep = FStep;
    FStep = psDone;
    FOutcome = outcome;
    FError = error;
    emit Finished();
}

void TScreenCastPortal::OnSessionClosed(const QVariantMap&) {
    // FOutcome becomes poStarted only inside Finish, so a close before Start's answer counts as a
    // failure instead.
    if (FOutcome == poStarted) {
        emit Closed();
        return;
    }
    Finish(poFailed, QStringLiteral("the desktop closed the screen cast session"));
}

// Blocks for up to the call timeout. It needs a session handle, so it is meaningful only after
// poStarted.
TFileDescriptor TScreenCastPortal::OpenPipeWireRemote(QString& error) {
    QDBusMessage message = QDBusMessage::createMethodCall(PortalService, PortalPath, ScreenCastInterface,
                                                          QStringLiteral("OpenPipeWireRemote"));
    message << ObjectPath(FSessionHandle) << QVariantMap();
    const QDBusMessage reply =
        QDBusConnection::sessionBus().call(message, QDBus::Block, CallTimeoutMilliseconds);
    // An error reply or an empty reply both leave the caller with an empty descriptor and the bus
    // error's text.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        error =
            QStringLiteral("the desktop portal gave no PipeWire connection (%1)").arg(reply.errorMessage());
        return {};
    }
    const auto descriptor = reply.arguments().constFirst().value<QDBusUnixFileDescriptor>();
    int failure = 0;
    // The caller gets its own duplicate, independent of the reply object that goes out of scope at
    // return.
    TFileDescriptor own = DuplicateFileDescriptor(descriptor.fileDescriptor(), failure);
    if (!own)
        error = QStringLiteral("the PipeWire connection could not be kept (%1)")
                    .arg(QString::fromStdString(::ErrorText(failure)));
    return own;
}
