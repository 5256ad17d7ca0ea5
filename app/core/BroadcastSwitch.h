// Switching the detector from other programs of the session: the switch tools broadcast "Glintwatch
// Activate" and "Glintwatch DeActivate" on the session bus, and every running detector answers them on
// its main thread, through the event loop (a socket notifier on the bus connection, no polling). A bus
// that goes away (restarted, or not there yet at start) is sought again with a growing delay; its loss
// and its return are lines in "Global log.txt".
#pragma once

#include "app/core/Detector.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;
class QTimer;
class TBroadcastReceiver;

class TBroadcastSwitch : public QObject {
    Q_OBJECT
public:
    // Whether a message switches a detector in status: an activate while off or a deactivate while on.
    // Anything else, an activate while on and a deactivate while off among it, changes nothing.
    static bool Switches(const QString& messageName, TActiveStatus status);

    // status: the detector's status at the time of a message. switchDetector: what the "Activate" button
    // does, refusal boxes included.
    TBroadcastSwitch(std::function<TActiveStatus()> status, std::function<void()> switchDetector,
                     QObject* parent = nullptr);
    ~TBroadcastSwitch() override;

    // Subscribes on the session bus; no message is taken before. Returns an empty text, or why there is
    // no subscription (no session bus): the program then works on without the switch tools, and tries
    // again later.
    QString Start();
    bool Connected() const { return FReceiver != nullptr; }
    // The first delay before the bus is sought again; it doubles up to MaxRetryMilliseconds.
    static constexpr int FirstRetryMilliseconds = 1000;
    static constexpr int MaxRetryMilliseconds = 60000;
    // Answers one message: switches the detector when Switches() says so. Returns whether the message
    // was taken (the switch was asked for, even if a box then refused it).
    bool React(const QString& messageName);

signals:
    // After each broadcast message that arrived, whatever its name.
    void MessageReceived(const QString& messageName, bool taken);

private:
    void ProcessPending();
    // Subscribes; empty text on success.
    QString Connect();
    void RetryLater();
    void Retry();

    std::function<TActiveStatus()> FStatus;
    std::function<void()> FSwitchDetector;
    std::unique_ptr<TBroadcastReceiver> FReceiver;
    std::unique_ptr<QSocketNotifier> FNotifier; // after the receiver, so it goes first
    QTimer* FRetryTimer = nullptr;              // a child
    int FRetryDelay = FirstRetryMilliseconds;
    bool FLost = false; // the loss was logged; the return is logged next
};
