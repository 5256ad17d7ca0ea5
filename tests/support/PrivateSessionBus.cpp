/*
 * Starts a private dbus-daemon through SpawnServer, which reads the bus address the daemon prints
 * on the report descriptor, and then points DBUS_SESSION_BUS_ADDRESS at it.
 */
#include "support/PrivateSessionBus.h"

#include "support/SpawnServer.h"

#include <cstdlib>
#include <string>

TPrivateSessionBus::TPrivateSessionBus() {
    // dbus-daemon reports its address once it takes connections.
    if (!SpawnServer(
            {"dbus-daemon", "--session", "--nofork", "--print-address=" + std::to_string(ServerReportFd)},
            "dbus", true, FPid, FAddress, FError))
        return;
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        FOldAddress = old;
    setenv("DBUS_SESSION_BUS_ADDRESS", FAddress.c_str(), 1);
}

TPrivateSessionBus::~TPrivateSessionBus() {
    // The variable is restored only when the start succeeded, since a failed start never changed
    // it.
    if (!FAddress.empty()) {
        if (FOldAddress)
            setenv("DBUS_SESSION_BUS_ADDRESS", FOldAddress->c_str(), 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    StopServer(FPid);
}
