// SIGTERM and SIGINT as a readable descriptor, so an event loop can notice them like any other input
// (no polling timer, no work inside a signal handler).
#pragma once

#include "platform/FileDescriptor.h"

class TTerminationSignal {
public:
    // Blocks SIGTERM and SIGINT for the calling thread (and threads it starts later) and opens the
    // descriptor; call it before other threads exist. Programs started from here inherit the blocked
    // mask unless the starter clears it. Throws std::system_error when that fails.
    TTerminationSignal();
    ~TTerminationSignal();
    TTerminationSignal(const TTerminationSignal&) = delete;
    TTerminationSignal& operator=(const TTerminationSignal&) = delete;

    // Readable when a signal is waiting; non-blocking.
    int Descriptor() const { return FFd.Get(); }
    // Takes the waiting signals off the descriptor; returns the last one, or 0 when none was waiting.
    int Acknowledge();

private:
    TFileDescriptor FFd;
    bool FRestoreMask = false;
};
