/*
 * Turns session-bus broadcasts into detector switches through the two callbacks given at
 * construction. Start, or a timed Retry, runs Connect, which builds the receiver and a read
 * notifier on its descriptor; each readable event runs ProcessPending. When the connection ends,
 * notifier and receiver are dropped and RetryLater arms the single-shot timer, so Connect is tried
 * again with a growing delay. FLost pairs each logged loss with one logged return.
 */
#include "app/core/BroadcastSwitch.h"

#include "app/core/DetectionLog.h"
#include "platform/Broadcast.h"

#include <QDateTime>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>

namespace {

void LogBusEvent(const QString& text) {
    LogGlobalError(LogTimeText(QDateTime::currentDateTime()) + u' ' + text);
}

} // namespace

bool TBroadcastSwitch::Switches(const QString& messageName, TActiveStatus status) {
    // Any status other than asOff is answered by the deactivate message only.
    if (status == asOff)
        return messageName == QLatin1String(GlintwatchActivateMessage);
    return messageName == QLatin1String(GlintwatchDeActivateMessage);
}

TBroadcastSwitch::TBroadcastSwitch(std::function<TActiveStatus()> status,
                                   std::function<void()> switchDetector, QObject* parent)
    : QObject(parent), FStatus(std::move(status)), FSwitchDetector(std::move(switchDetector)),
      FRetryTimer(new QTimer(this)) {
    FRetryTimer->setSingleShot(true);
    connect(FRetryTimer, &QTimer::timeout, this, &TBroadcastSwitch::Retry);
}

TBroadcastSwitch::~TBroadcastSwitch() = default;

QString TBroadcastSwitch::Start() {
    if (FReceiver)
        return {};
    const QString error = Connect();
    if (!error.isEmpty())
        RetryLater();
    return error;
}

QString TBroadcastSwitch::Connect() {
    try {
        FReceiver = std::make_unique<TBroadcastReceiver>();
    } catch (const EBroadcastError& error) {
        return QString::fromUtf8(error.what());
    }
    FNotifier = std::make_unique<QSocketNotifier>(FReceiver->Descriptor(), QSocketNotifier::Read);
    connect(FNotifier.get(), &QSocketNotifier::activated, this, &TBroadcastSwitch::ProcessPending);
    // A successful connection restarts the back-off, so a later loss waits the first delay again.
    FRetryDelay = FirstRetryMilliseconds;
    return {};
}

void TBroadcastSwitch::RetryLater() {
    FRetryTimer->start(FRetryDelay);
    // The current delay is used before it doubles: retries wait 1000, 2000, 4000 ms and so on,
    // then stay at 60000 once 32000 has doubled.
    FRetryDelay = std::min(FRetryDelay * 2, MaxRetryMilliseconds);
}

void TBroadcastSwitch::Retry() {
    if (!Connect().isEmpty()) {
        RetryLater();
        return;
    }
    if (FLost)
        LogBusEvent(
            QStringLiteral("The D-Bus session bus is back: the switch tools reach this program again."));
    FLost = false;
}

bool TBroadcastSwitch::React(const QString& messageName) {
    if (!Switches(messageName, FStatus()))
        return false;
    FSwitchDetector();
    return true;
}

void TBroadcastSwitch::ProcessPending() {
    // The receiver returns false once the bus connection has ended; each message is reacted to
    // before the signal reports it.
    const bool connected = FReceiver->ProcessPending([this](const TBroadcastMessage& message) {
        const QString name = QString::fromStdString(message.Name);
        const bool taken = React(name);
        emit MessageReceived(name, taken);
    });
    if (connected)
        return;
    // A bus that ended leaves the descriptor readable for good: let go of it and seek the bus again.
    FNotifier->setEnabled(false);
    FNotifier.release()->deleteLater(); // this may run inside its own signal
    FReceiver.reset();
    FLost = true;
    LogBusEvent(
        QStringLiteral("The connection to the D-Bus session bus was lost: the switch tools cannot reach "
                       "this program until it is back."));
    RetryLater();
}
