// A D-Bus session bus of one test's own, so broadcasts of tests running side by side never reach each
// other (a test's "Glintwatch Activate" would switch on another test's detector): dbus-daemon is started on
// construction and named in DBUS_SESSION_BUS_ADDRESS for the object's life, then the old value returns.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

class TPrivateSessionBus {
public:
    TPrivateSessionBus();
    ~TPrivateSessionBus();
    TPrivateSessionBus(const TPrivateSessionBus&) = delete;
    TPrivateSessionBus& operator=(const TPrivateSessionBus&) = delete;

    // Empty when the bus runs; else why not, naming the package.
    const std::string& Error() const { return FError; }
    const std::string& Address() const { return FAddress; }

private:
    pid_t FPid = -1;
    std::string FAddress;
    std::string FError;
    std::optional<std::string> FOldAddress;
};
