/*
 * Keeps the screen cast that capture reads from. A state machine (idle, asking, ready, refused,
 * stopped, failed) opens one or more portal sessions and keeps their restore tokens in a file, one
 * line per cast. Start loads the tokens and calls AskNext, which opens a TScreenCastPortal with
 * the token at the next cast's index. OnPortalFinished keeps a started cast with its PipeWire
 * streams, asks again where each session covers one monitor, or retries once without a token.
 * Capture is polled: depending on the state it starts or retries sessions, composes every stream's
 * latest frame into one desktop picture, and through TCastChanges reports the desktop rectangles
 * changed since the caller's previous call.
 */
#include "app/capture/ScreenCastSession.h"

#include "app/capture/PipeWireStreams.h"
#include "platform/AtomicFile.h"
#include "platform/FileDescriptor.h"

#include <algorithm>

namespace {

// A few frames a second: a scan each second finds a frame at most this old, and an idle screen costs
// almost nothing.
constexpr int FramesPerSecond = 4;
// A portal that failed (not running, crashed) is asked again after this long, not at every scan.
constexpr std::chrono::seconds RetryAfterFailure(5);
// Compared with the reason LatestFrame gives, to tell a stream that has no frame yet from one that
// is gone.
const std::string NoFrameYet = "no frame yet";

} // namespace

const QString TScreenCastSession::RefusedText = QStringLiteral(
    "The desktop did not allow Glintwatch to see the screen, so nothing can be detected. Switch "
    "the detector on again (\"Activate\") to be asked once more, or allow screen sharing for "
    "Glintwatch in the desktop's privacy settings.");

// Info and Streams describe the same streams in the same order. Portal stays null for the cast the
// second constructor builds, so OnPortalClosed never matches that cast.
struct TScreenCastSession::TCast {
    std::unique_ptr<TScreenCastPortal> Portal;
    std::unique_ptr<TPipeWireStreams> Streams;
    std::vector<TPortalStream> Info;
};

// Starts in the idle state; the first Capture call starts the portal conversation.
TScreenCastSession::TScreenCastSession(QString tokenFileName, TMonitorSource monitors, QString desktop,
                                       QObject* parent)
    : QObject(parent), FTokenFileName(std::move(tokenFileName)), FMonitors(std::move(monitors)),
      FDesktop(std::move(desktop)) {}

// Starts ready with streams that are already open, and has no portal and no token file. Start
// returns at once in this state.
TScreenCastSession::TScreenCastSession(std::unique_ptr<TPipeWireStreams> streams,
                                       std::vector<TPortalStream> info, TMonitorSource monitors,
                                       QObject* parent)
    : QObject(parent), FMonitors(std::move(monitors)), FState(ssReady) {
    auto cast = std::make_unique<TCast>();
    cast->Streams = std::move(streams);
    cast->Info = std::move(info);
    FCasts.push_back(std::move(cast));
}

TScreenCastSession::~TScreenCastSession() = default;

// Example: one session sharing two monitors plus a second session with one monitor gives 3.
size_t TScreenCastSession::StreamCount() const {
    size_t count = 0;
    for (const auto& cast : FCasts)
        count += cast->Info.size();
    return count;
}

// FDesktop holds colon-separated names. "X-Foo:KDE" gives false, while an empty or unrecognised
// value gives true.
bool TScreenCastSession::OneSessionPerMonitor() const {
    // GNOME's and KDE's pickers offer every monitor in one session; the wlroots backend hands out one
    // monitor per session, so the others need sessions of their own.
    for (const QString& name : FDesktop.split(u':', Qt::SkipEmptyParts))
        if (name.compare(QStringLiteral("GNOME"), Qt::CaseInsensitive) == 0 ||
            name.compare(QStringLiteral("KDE"), Qt::CaseInsensitive) == 0)
            return false;
    return true;
}

// Returns an empty list for a missing, unreadable or oversized file. Blank lines inside the file
// are kept so that line i stays with cast i: "a\n\nb\n" gives ["a", "", "b"].
QStringList TScreenCastSession::ReadTokens(const QString& fileName) {
    int error = 0;
    // A FIFO or a device in the file's place would block the start for good.
    const TFileDescriptor file = OpenRegularFile(fileName.toStdString(), error);
    std::string bytes;
    // Tokens are short; anything long is not ours.
    if (!file || ReadAll(file.Get(), bytes, 64 * 1024, error) != TReadResult::rrRead)
        return {};
    QStringList tokens;
    for (const QByteArray& line : QByteArray::fromStdString(bytes).split('\n'))
        tokens << QString::fromUtf8(line.trimmed());
    while (!tokens.isEmpty() && tokens.constLast().isEmpty())
        tokens.removeLast();
    return tokens;
}

void TScreenCastSession::LoadTokens() {
    FTokens = ReadTokens(FTokenFileName);
}

void TScreenCastSession::SaveTokens() const {
    TAtomicWriteOptions options;
    // Whoever holds a token can watch the screen without asking.
    options.NewFileMode = 0600;
    // A trailing newline is appended, so an empty list writes "\n", and ReadTokens reads that back
    // as an empty list.
    WriteFileAtomically(FTokenFileName.toStdString(), FTokens.join(u'\n').toUtf8().toStdString() + "\n",
                        options);
}

// StateChanged is emitted on every call, even when the state has not changed. The failure time
// sets when Capture may retry.
void TScreenCastSession::SetState(TState state, const QString& error) {
    FState = state;
    FError = error;
    if (state == ssFailed)
        FFailedAt = std::chrono::steady_clock::now();
    emit StateChanged();
}

void TScreenCastSession::Start() {
    // Repeated Capture calls must not open a second conversation while one is running or casts are
    // live.
    if (FState == ssAsking || FState == ssReady)
        return;
    FCasts.clear();
    ++FGeneration;
    FRetriedWithoutToken = false;
    // This snapshot lets OnPortalClosed tell a change of monitors from the user stopping the
    // share.
    FMonitorsAtStart = FMonitors ? FMonitors() : std::vector<TMonitorGeometry>{};
    LoadTokens();
    SetState(ssAsking);
    AskNext();
}

void TScreenCastSession::AskNext() {
    FAsking = std::make_unique<TScreenCastPortal>();
    // The connection is queued because Finished is emitted from inside the portal's own handlers,
    // and OnPortalFinished moves or destroys the portal.
    connect(FAsking.get(), &TScreenCastPortal::Finished, this, &TScreenCastSession::OnPortalFinished,
            Qt::QueuedConnection);
    // value() returns an empty string past the end, so a cast without a stored line is asked
    // without a token.
    FAsking->Open(FTokens.value(static_cast<qsizetype>(FCasts.size())), true);
}

void TScreenCastSession::OnPortalFinished() {
    // Guards against a stale queued Finished arriving after FAsking has already been taken.
    if (!FAsking)
        return;
    std::unique_ptr<TScreenCastPortal> portal = std::move(FAsking);
    const auto index = static_cast<qsizetype>(FCasts.size());
    // Computed before this cast's slot is overwritten below.
    const bool offeredToken = !FTokens.value(index).isEmpty();
    switch (portal->Outcome()) {
    case TScreenCastPortal::poStarted: {
        // Pads the list so the index exists. Example: with no token file, FTokens goes from [] to
        // [""] for the first cast.
        while (FTokens.size() <= index)
            FTokens << QString();
        FTokens[index] = portal->RestoreToken();
        SaveTokens();
        QString failure;
        TFileDescriptor remote = portal->OpenPipeWireRemote(failure);
        std::unique_ptr<TPipeWireStreams> streams;
        if (remote) {
            std::vector<uint32_t> nodes;
            for (const TPortalStream& stream : portal->Streams())
                nodes.push_back(stream.NodeId);
            std::string error;
            streams = TPipeWireStreams::Open(remote.Release(), nodes, FramesPerSecond, error);
            if (!streams)
                failure = QString::fromStdString(error);
        }
        // If earlier casts exist, they stay in use; this portal is destroyed at return, which
        // closes its session.
        if (!streams) {
            if (FCasts.empty())
                SetState(ssFailed, failure);
            else
                SetState(ssReady);
            return;
        }
        connect(portal.get(), &TScreenCastPortal::Closed, this, &TScreenCastSession::OnPortalClosed,
                Qt::QueuedConnection);
        auto cast = std::make_unique<TCast>();
        cast->Info = portal->Streams();
        cast->Streams = std::move(streams);
        cast->Portal = std::move(portal);
        FCasts.push_back(std::move(cast));
        // Bumped so that callers of Capture drop the frame numbers and layout they remembered.
        ++FGeneration;
        FRetriedWithoutToken = false; // the next monitor's token gets its own second chance
        const size_t monitors = FMonitors ? FMonitors().size() : 0;
        // Example: two monitors on a one-session desktop. After the first cast both counts are 1,
        // which is below 2, so it asks again; after the second cast it becomes ready.
        if (OneSessionPerMonitor() && StreamCount() < monitors && FCasts.size() < monitors) {
            AskNext();
            return;
        }
        SetState(ssReady);
        return;
    }
    case TScreenCastPortal::poRefused:
    case TScreenCastPortal::poFailed:
    case TScreenCastPortal::poNone:
        // A token the desktop does not take (expired, revoked, damaged) fails the selection: ask once more
        // without it. A "no" from the user is final, and a portal that failed before it saw the token keeps
        // it for the next try.
        if (offeredToken && !FRetriedWithoutToken && portal->SelectionFailed()) {
            FRetriedWithoutToken = true;
            FTokens[index].clear();
            SaveTokens();
            AskNext();
            return;
        }
        if (!FCasts.empty()) {
            SetState(ssReady); // the monitors allowed so far
            return;
        }
        // Only a refusal on the very first cast becomes ssRefused; other outcomes become ssFailed
        // and are retried later.
        if (portal->Outcome() != TScreenCastPortal::poRefused) {
            SetState(ssFailed, portal->ErrorText());
            return;
        }
        SetState(ssRefused, QStringLiteral("capture not permitted"));
        emit PermissionRefused();
        return;
    }
}

// sender() identifies which portal reported the close.
void TScreenCastSession::OnPortalClosed() {
    // A session already let go of may still report its end.
    const auto current = std::find_if(FCasts.begin(), FCasts.end(),
                                      [this](const auto& cast) { return cast->Portal.get() == sender(); });
    if (current == FCasts.end())
        return;
    // All casts are dropped, even if only one session ended, and the next start asks for every
    // monitor again.
    FCasts.clear();
    ++FGeneration;
    // The desktop also ends a session whose monitor went away: then it is asked for again (with the tokens).
    // Otherwise the user stopped the sharing, which holds until the detector is switched on again.
    if (FMonitors && FMonitors() != FMonitorsAtStart) {
        SetState(ssFailed, QStringLiteral("the screen cast stopped: the monitors changed"));
        return;
    }
    SetState(ssStopped, QStringLiteral("capture not permitted (the desktop stopped sharing the screen)"));
}

// Change tracking starts from a fresh TCastChanges and is discarded, leaving only the whole
// picture.
bool TScreenCastSession::Capture(TCapturedScreen& out, std::string& error) {
    TCastChanges changes;
    return Capture(out, error, changes);
}

bool TScreenCastSession::Capture(TCapturedScreen& out, std::string& error, TCastChanges& changes) {
    // Outputs are reset first, so every failure return leaves an empty picture and no known
    // changes.
    changes.Known = false;
    changes.Rects.clear();
    out.Width = out.Height = 0;
    switch (FState) {
    case ssIdle:
        // Start only begins asking, so this call still reports not ready.
        Start();
        [[fallthrough]];
    case ssAsking:
        error = "capture not ready (waiting for the desktop to share the screen)";
        return false;
    case ssRefused:
    case ssStopped:
        error = FError.toStdString();
        return false;
    case ssFailed: {
        error = FError.toStdString();
        // A failed start is retried at most once per RetryAfterFailure, however often Capture is
        // polled.
        if (std::chrono::steady_clock::now() - FFailedAt >= RetryAfterFailure)
            Start();
        return false;
    }
    case ssReady:
        break;
    }
    const std::vector<TMonitorGeometry> monitors = FMonitors ? FMonitors() : std::vector<TMonitorGeometry>{};
    if (monitors.empty()) {
        error = "capture not ready (no monitor known)";
        return false;
    }
    std::vector<TStreamShape> shapes;
    std::vector<uint64_t> numbers;
    std::vector<TFrameDamage> damage;
    // The caller's frame numbers apply only to the same set of streams; otherwise since is 0 for
    // every stream.
    const bool sameStreams = changes.Generation == FGeneration;
    size_t n = 0;
    for (const auto& cast : FCasts) {
        for (size_t i = 0; i < cast->Info.size(); ++i, ++n) {
            // FFrames grows to the total stream count across all casts and keeps its buffers
            // between calls.
            if (FFrames.size() <= n)
                FFrames.resize(n + 1);
            TStreamShape shape;
            std::string why;
            const uint64_t since = sameStreams && n < changes.Numbers.size() ? changes.Numbers[n] : 0;
            uint64_t number = 0;
            // The damage entry is added before the call, so damage[s] always lines up with
            // shapes[s].
            damage.emplace_back();
            if (!cast->Streams->LatestFrame(i, FFrames[n], shape.FrameWidth, shape.FrameHeight, why, number,
                                            since, damage.back())) {
                if (why == NoFrameYet) {
                    error = "capture not ready (no frame yet)";
                    return false;
                }
                // The stream is gone (the monitor removed, the compositor restarted): ask afresh.
                FCasts.clear();
                ++FGeneration;
                SetState(ssFailed, QStringLiteral("the screen cast stopped: ") + QString::fromStdString(why));
                error = FError.toStdString();
                return false;
            }
            shape.HasPosition = cast->Info[i].HasPosition;
            shape.X = cast->Info[i].X;
            shape.Y = cast->Info[i].Y;
            shapes.push_back(shape);
            numbers.push_back(number);
        }
    }
    const std::vector<int> match = MatchStreamsToMonitors(shapes, monitors);
    std::vector<TMonitorFrame> frames;
    for (size_t s = 0; s < shapes.size(); ++s)
        frames.push_back({&FFrames[s], shapes[s].FrameWidth, shapes[s].FrameHeight, match[s]});
    std::vector<TMonitorGeometry> placed = MonitorsAsStreamed(monitors, shapes, match);
    const auto sameShape = [](const TStreamShape& a, const TStreamShape& b) {
        return a.FrameWidth == b.FrameWidth && a.FrameHeight == b.FrameHeight;
    };
    // Changed rectangles are meaningful only when the streams, the placement, the matching and
    // every frame size are the same as last time. The four-iterator equal also compares the
    // counts.
    const bool sameLayout =
        sameStreams && placed == changes.Placed && match == changes.Match &&
        std::equal(shapes.begin(), shapes.end(), changes.Shapes.begin(), changes.Shapes.end(), sameShape);
    // A single stream with unknown damage makes the whole change set unknown, and the caller then
    // treats everything as changed.
    changes.Known = sameLayout &&
                    std::all_of(damage.begin(), damage.end(), [](const TFrameDamage& d) { return d.Known; });
    if (changes.Known) {
        for (size_t s = 0; s < frames.size(); ++s) {
            for (const TScreenRect& rect : damage[s].Rects) {
                const TScreenRect onDesktop = DesktopRectOf(placed, frames[s], rect);
                // Rectangles that map to zero width are dropped.
                if (onDesktop.Width > 0)
                    changes.Rects.push_back(onDesktop);
            }
        }
    }
    changes.Generation = FGeneration;
    changes.Numbers = std::move(numbers);
    changes.Shapes = std::move(shapes);
    changes.Match = match;
    if (!ComposeDesktop(placed, frames, out)) {
        error = "the monitors' layout gives no desktop to capture";
        // Resets the remembered state so that the next call does not compare against this failed
        // layout.
        changes = {};
        return false;
    }
    // Placed is stored only on success, so the next call compares against a layout that was
    // actually composed.
    changes.Placed = std::move(placed);
    return true;
}
