// TScreenCastPortal: one ScreenCast session of the desktop portal (org.freedesktop.portal.ScreenCast on
// the session bus), from CreateSession to the PipeWire remote that carries its streams. The desktop may ask
// the user which monitors to share; a restore token from an earlier session lets it answer without asking.
#pragma once

#include "platform/FileDescriptor.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <vector>

// One stream the portal started: its PipeWire node, and where the portal says it lies (logical units,
// when given at all).
struct TPortalStream {
    uint32_t NodeId = 0;
    bool HasPosition = false;
    int32_t X = 0;
    int32_t Y = 0;
    bool HasSize = false;
    int32_t Width = 0;
    int32_t Height = 0;
};

class TScreenCastPortal : public QObject {
    Q_OBJECT
public:
    enum TOutcome { poNone, poStarted, poRefused, poFailed };

    explicit TScreenCastPortal(QObject* parent = nullptr);
    // Closes the session, which ends its streams.
    ~TScreenCastPortal() override;

    // Starts the conversation; Finished follows, from the event loop. monitors: every monitor (else the one
    // the user picks); restoreToken: from an earlier Start, or empty.
    void Open(const QString& restoreToken, bool multiple);

    TOutcome Outcome() const { return FOutcome; }
    const std::vector<TPortalStream>& Streams() const { return FStreams; }
    // The token to offer next time (empty when the portal gave none), and the failure's text.
    const QString& RestoreToken() const { return FNewToken; }
    const QString& ErrorText() const { return FError; }
    // The portal failed while choosing or starting the monitors, where a restore token it does not take
    // makes it fail (rather than before it saw the token, or by the user's "no").
    bool SelectionFailed() const {
        return FOutcome == poFailed && (FFailedStep == psSelectSources || FFailedStep == psStart);
    }
    // After poStarted: a new descriptor of the PipeWire remote that serves this session's streams.
    TFileDescriptor OpenPipeWireRemote(QString& error);

signals:
    void Finished();
    // The desktop ended a started session (the user stopped sharing, the monitor went away).
    void Closed();

private slots:
    void OnResponse(uint code, const QVariantMap& results);
    void OnSessionClosed(const QVariantMap& details);
    void OnPortalGone();

private:
    enum TStep { psIdle, psProperties, psCreateSession, psSelectSources, psStart, psDone };
    void Ask(const QString& method, const QList<QVariant>& arguments, QVariantMap options);
    void Proceed(const QVariantMap& results);
    void Finish(TOutcome outcome, const QString& error = {});
    void ListenTo(const QString& requestPath);
    void StopListening();

    TStep FStep = psIdle;
    TStep FFailedStep = psIdle;
    TOutcome FOutcome = poNone;
    QString FRestoreToken;
    bool FMultiple = true;
    uint32_t FVersion = 0;
    uint32_t FCursorModes = 0;
    QString FSessionHandle;
    QString FRequestPath;
    std::vector<TPortalStream> FStreams;
    QString FNewToken;
    QString FError;
};
