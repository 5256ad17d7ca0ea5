/*
 * Turns SIGTERM and SIGINT into a readable, non-blocking signalfd descriptor. The constructor
 * blocks both signals before opening the descriptor, because signalfd only receives signals that
 * are blocked. The destructor closes the descriptor and unblocks them again. Acknowledge drains
 * the queue and reports the last signal.
 */
#include "platform/TerminationSignal.h"

#include <cerrno>
#include <csignal>
#include <sys/signalfd.h>
#include <system_error>
#include <unistd.h>

namespace {

sigset_t TerminationSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

} // namespace

TTerminationSignal::TTerminationSignal() {
    const sigset_t set = TerminationSet();
    if (const int error = pthread_sigmask(SIG_BLOCK, &set, nullptr); error != 0)
        throw std::system_error(error, std::system_category(), "blocking the termination signals");
    // From here on the signals are blocked, so the destructor must unblock them; if signalfd fails
    // below, the constructor undoes this itself, because a throwing constructor never runs its own
    // destructor.
    FRestoreMask = true;
    FFd.Reset(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!FFd) {
        const int error = errno;
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        FRestoreMask = false;
        throw std::system_error(error, std::system_category(), "opening the termination signal descriptor");
    }
}

TTerminationSignal::~TTerminationSignal() {
    FFd.Close();
    if (FRestoreMask) {
        const sigset_t set = TerminationSet();
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
}

int TTerminationSignal::Acknowledge() {
    int last = 0;
    signalfd_siginfo info{};
    // Reads until the non-blocking descriptor is empty, so several queued signals are acknowledged
    // at once; an empty queue makes read fail with EAGAIN, which returns the last signal seen (0
    // if none).
    for (;;) {
        const ssize_t count = ::read(FFd.Get(), &info, sizeof info);
        if (count < 0 && errno == EINTR)
            continue;
        if (count != static_cast<ssize_t>(sizeof info))
            return last;
        last = static_cast<int>(info.ssi_signo);
    }
}
