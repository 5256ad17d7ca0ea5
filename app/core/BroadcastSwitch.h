// Switching the detector from other programs of the session: the switch tools broadcast "Glintwatch
// Activate" and "Glintwatch DeActivate" on the session bus, and every running detector answers them on
// its main thread, through the event loop (a socket notifier on the bus connection, no polling).
#pragma once

#include "app/core/Detector.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;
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
    // no subscription (no session bus): the program then works on without the switch tools.
    QString Start();
    // Answers one message: switches the detector when Switches() says so. Returns whether the message
    // was taken (the switch was asked for, even if a box then refused it).
    bool React(const QString& messageName);

signals:
    // After each broadcast message that arrived, whatever its name.
    void MessageReceived(const QString& messageName, bool taken);

private:
    void ProcessPending();

    std::function<TActiveStatus()> FStatus;
    std::function<void()> FSwitchDetector;
    std::unique_ptr<TBroadcastReceiver> FReceiver;
    std::unique_ptr<QSocketNotifier> FNotifier; // after the receiver, so it goes first
};
