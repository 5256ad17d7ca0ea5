// TScreenCastSession: the desktop as the portal shows it, for the whole run of the program. It asks the
// portal once (the desktop may ask the user; the restore tokens kept in the settings folder let later
// starts go without asking), keeps one PipeWire stream per monitor open, and composes the virtual desktop
// from their newest frames whenever a capture is wanted.
#pragma once

#include "app/capture/DesktopComposition.h"
#include "app/capture/ScreenCastPortal.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TPipeWireStreams;

// What a capture that keeps its picture between calls remembers of the frames that made it, and learns of
// where the next one differs from it.
struct TCastChanges {
    // Kept between calls.
    uint64_t Generation = 0;       // of the session's streams
    std::vector<uint64_t> Numbers; // each stream's frame, as numbered by its stream
    std::vector<TMonitorGeometry> Placed;
    std::vector<TStreamShape> Shapes;
    std::vector<int> Match;
    // Out: where the desktop may differ from the previous call's, in its pixels, as the compositor's
    // damage tells it; not known after any change of streams or layout or a frame without damage.
    bool Known = false;
    std::vector<TScreenRect> Rects;
};

class TScreenCastSession : public QObject {
    Q_OBJECT
public:
    using TMonitorSource = std::function<std::vector<TMonitorGeometry>()>;
    enum TState { ssIdle, ssAsking, ssReady, ssRefused, ssStopped, ssFailed };

    // tokenFileName: where the restore tokens are kept; monitors: the monitors as the window system
    // places them (their positions; the portal's are not to be trusted); desktop: $XDG_CURRENT_DESKTOP.
    TScreenCastSession(QString tokenFileName, TMonitorSource monitors, QString desktop,
                       QObject* parent = nullptr);
    ~TScreenCastSession() override;

    // Asks the portal, unless a session runs or is being asked for. After a refusal, or after the desktop
    // stopped the session, this is how the user is asked once more.
    void Start();
    TState State() const { return FState; }
    const QString& ErrorText() const { return FError; }

    // The virtual desktop from the newest frames. Fails with "capture not permitted" after a refusal and
    // with "capture not ready ..." until every stream has delivered a frame; a session that failed is
    // asked for again (at most every few seconds).
    bool Capture(TCapturedScreen& out, std::string& error);
    // As Capture, telling in changes where the desktop changed since the call that left changes as it is.
    bool Capture(TCapturedScreen& out, std::string& error, TCastChanges& changes);

    // A session over streams already open (tests: a PipeWire source in place of the portal), ready at once.
    TScreenCastSession(std::unique_ptr<TPipeWireStreams> streams, std::vector<TPortalStream> info,
                       TMonitorSource monitors, QObject* parent = nullptr);

    // Streams in use, for descriptions and tests.
    size_t StreamCount() const;

    // The restore tokens kept in fileName, one per line; none when it is no regular file or is too long.
    static QStringList ReadTokens(const QString& fileName);

    // The desktop refused (the user said no): shown to the user once per refusal.
    static const QString RefusedText;

signals:
    void PermissionRefused();
    void StateChanged();

private slots:
    void OnPortalFinished();
    void OnPortalClosed();

private:
    struct TCast; // one portal session and its streams
    void AskNext();
    void SetState(TState state, const QString& error = {});
    void LoadTokens();
    void SaveTokens() const;
    bool OneSessionPerMonitor() const;

    QString FTokenFileName;
    TMonitorSource FMonitors;
    QString FDesktop;
    TState FState = ssIdle;
    QString FError;
    QStringList FTokens;
    bool FRetriedWithoutToken = false;
    std::unique_ptr<TScreenCastPortal> FAsking;
    std::vector<std::unique_ptr<TCast>> FCasts;
    uint64_t FGeneration = 1; // counts the changes of FCasts, so frame numbers are not read across them
    std::vector<TMonitorGeometry> FMonitorsAtStart;
    std::chrono::steady_clock::time_point FFailedAt;
    // Reused between captures.
    std::vector<std::vector<uint32_t>> FFrames;
};
