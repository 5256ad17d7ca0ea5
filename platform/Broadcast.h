// Messages that one program broadcasts to every running program of the desktop session, as a
// registered window message posted to all top-level windows would be. They travel as a D-Bus signal on
// the session bus (interface BroadcastInterface, member BroadcastMember, arguments: the message name as
// a string, then the two parameters as uint64 and int64), so every subscribed receiver of the session
// gets each one. The sender never waits for a receiver.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

// The two messages of the switch tools; the detector answers them.
inline constexpr const char* GlintwatchActivateMessage = "Glintwatch Activate";
inline constexpr const char* GlintwatchDeActivateMessage = "Glintwatch DeActivate";

inline constexpr const char* BroadcastObjectPath = "/com/corvane/Glintwatch";
inline constexpr const char* BroadcastInterface = "com.corvane.Glintwatch";
inline constexpr const char* BroadcastMember = "Message";

// No session bus, or the bus refused the connection; the message says which bus address was tried.
class EBroadcastError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TBroadcastMessage {
    std::string Name;
    uint64_t WParam = 0;
    int64_t LParam = 0;
};

// Hands message to the session bus and returns once the bus has it, without waiting for any receiver
// (there may be none). Returns an empty text on success, else what went wrong, naming the bus address.
// Thread-safe: each call has its own connection.
std::string PostBroadcast(const TBroadcastMessage& message);

// A subscription to the broadcasts of the session, over its own bus connection. Meant for an event loop:
// watch Descriptor() for reading and call ProcessPending() when it is readable. Use from one thread.
class TBroadcastReceiver {
public:
    // Connects and subscribes; messages sent after the constructor returns are received. Throws
    // EBroadcastError without a session bus.
    TBroadcastReceiver();
    ~TBroadcastReceiver();
    TBroadcastReceiver(const TBroadcastReceiver&) = delete;
    TBroadcastReceiver& operator=(const TBroadcastReceiver&) = delete;

    // Readable when input from the bus is waiting.
    int Descriptor() const;
    // Reads everything waiting without blocking, then hands each broadcast to deliver in the order of
    // arrival. deliver runs after the bus connection is done with its input, so it may itself run an
    // event loop that calls ProcessPending again. Returns false once the connection is lost (the bus
    // ended): the descriptor then stays readable, so stop watching it.
    bool ProcessPending(const std::function<void(const TBroadcastMessage&)>& deliver);

    struct TState; // the implementation's

private:
    std::unique_ptr<TState> FState;
};
