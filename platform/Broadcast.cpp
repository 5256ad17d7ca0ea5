#include "platform/Broadcast.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <systemd/sd-bus.h>
#include <vector>

namespace {

struct TBusCloser {
    void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
};
using TBus = std::unique_ptr<sd_bus, TBusCloser>;

struct TSlotReleaser {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using TSlot = std::unique_ptr<sd_bus_slot, TSlotReleaser>;

// The address sd-bus tries for the session bus, for error messages; empty when there is none.
std::string SessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        return address;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
        return std::string("unix:path=") + runtime + "/bus";
    return {};
}

std::string BusError(const char* what, int negativeErrno) {
    const std::string address = SessionBusAddress();
    if (address.empty())
        return std::string(what) +
               " the D-Bus session bus: neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR is set";
    return std::string(what) + " the D-Bus session bus at " + address + ": " + std::strerror(-negativeErrno);
}

TBus OpenSessionBus(std::string& error) {
    sd_bus* bus = nullptr;
    if (const int result = sd_bus_open_user(&bus); result < 0) {
        error = BusError("Cannot connect to", result);
        return nullptr;
    }
    return TBus(bus);
}

} // namespace

std::string PostBroadcast(const TBroadcastMessage& message) {
    std::string error;
    TBus bus = OpenSessionBus(error);
    if (!bus)
        return error;
    int result = sd_bus_emit_signal(bus.get(), BroadcastObjectPath, BroadcastInterface, BroadcastMember,
                                    "stx", message.Name.c_str(), message.WParam, message.LParam);
    if (result < 0)
        return BusError("Cannot send a message on", result);
    // Waits until the bus has the message, not for any receiver: leaving before that would lose it.
    result = sd_bus_flush(bus.get());
    if (result < 0)
        return BusError("Cannot send a message on", result);
    return {};
}

struct TBroadcastReceiver::TState {
    TBus Bus;
    TSlot Match;
    std::vector<TBroadcastMessage> Arrived;

    static int OnSignal(sd_bus_message* signal, void* user, sd_bus_error*) {
        const char* name = nullptr;
        uint64_t wParam = 0;
        int64_t lParam = 0;
        // Anyone on the bus may send under our interface: a signal of another shape is not ours.
        if (sd_bus_message_read(signal, "stx", &name, &wParam, &lParam) >= 0)
            static_cast<TState*>(user)->Arrived.push_back({name, wParam, lParam});
        return 0;
    }
};

TBroadcastReceiver::TBroadcastReceiver() : FState(std::make_unique<TState>()) {
    std::string error;
    FState->Bus = OpenSessionBus(error);
    if (!FState->Bus)
        throw EBroadcastError(error);
    // Synchronous: once the bus has confirmed the subscription, nothing sent afterwards is missed.
    sd_bus_slot* slot = nullptr;
    const int result = sd_bus_match_signal(FState->Bus.get(), &slot, nullptr, nullptr, BroadcastInterface,
                                           BroadcastMember, &TState::OnSignal, FState.get());
    if (result < 0)
        throw EBroadcastError(BusError("Cannot subscribe to broadcasts on", result));
    FState->Match.reset(slot);
}

TBroadcastReceiver::~TBroadcastReceiver() {
    // The subscription goes before its connection.
    FState->Match.reset();
}

int TBroadcastReceiver::Descriptor() const {
    return sd_bus_get_fd(FState->Bus.get());
}

bool TBroadcastReceiver::ProcessPending(const std::function<void(const TBroadcastMessage&)>& deliver) {
    bool connected = true;
    for (;;) {
        const int result = sd_bus_process(FState->Bus.get(), nullptr);
        if (result < 0) {
            connected = false;
            break;
        }
        if (result == 0)
            break;
    }
    connected = connected && sd_bus_is_open(FState->Bus.get()) > 0;
    // Taken out first: deliver may come back here through a nested event loop.
    std::vector<TBroadcastMessage> arrived;
    arrived.swap(FState->Arrived);
    for (const TBroadcastMessage& message : arrived)
        deliver(message);
    return connected;
}
