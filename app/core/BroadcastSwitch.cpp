#include "app/core/BroadcastSwitch.h"

#include "platform/Broadcast.h"

#include <QSocketNotifier>

bool TBroadcastSwitch::Switches(const QString& messageName, TActiveStatus status) {
    if (status == asOff)
        return messageName == QLatin1String(GlintwatchActivateMessage);
    return messageName == QLatin1String(GlintwatchDeActivateMessage);
}

TBroadcastSwitch::TBroadcastSwitch(std::function<TActiveStatus()> status,
                                   std::function<void()> switchDetector, QObject* parent)
    : QObject(parent), FStatus(std::move(status)), FSwitchDetector(std::move(switchDetector)) {}

TBroadcastSwitch::~TBroadcastSwitch() = default;

QString TBroadcastSwitch::Start() {
    if (FReceiver)
        return {};
    try {
        FReceiver = std::make_unique<TBroadcastReceiver>();
    } catch (const EBroadcastError& error) {
        return QString::fromUtf8(error.what());
    }
    FNotifier = std::make_unique<QSocketNotifier>(FReceiver->Descriptor(), QSocketNotifier::Read);
    connect(FNotifier.get(), &QSocketNotifier::activated, this, &TBroadcastSwitch::ProcessPending);
    return {};
}

bool TBroadcastSwitch::React(const QString& messageName) {
    if (!Switches(messageName, FStatus()))
        return false;
    FSwitchDetector();
    return true;
}

void TBroadcastSwitch::ProcessPending() {
    const bool connected = FReceiver->ProcessPending([this](const TBroadcastMessage& message) {
        const QString name = QString::fromStdString(message.Name);
        const bool taken = React(name);
        emit MessageReceived(name, taken);
    });
    // A bus that ended leaves the descriptor readable for good.
    if (!connected)
        FNotifier->setEnabled(false);
}
