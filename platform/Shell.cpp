#include "platform/Shell.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The first xdg-open on PATH (an empty entry is the working folder, as for the shell), or "" when none.
std::string FindXdgOpen() {
    const char* path = ::getenv("PATH");
    const std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        const size_t end = folders.find(':', start);
        const std::string folder = folders.substr(start, end == std::string::npos ? end : end - start);
        const std::string candidate = (folder.empty() ? "." : folder) + "/xdg-open";
        if (IsExecutableFile(candidate))
            return candidate;
        if (end == std::string::npos)
            return {};
        start = end + 1;
    }
}

// Blocks every signal in the calling thread for its lifetime, so no handler of ours runs in a forked child
// before the child has put all dispositions back to default.
class TAllSignalsBlocked {
public:
    TAllSignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &FOld);
    }
    ~TAllSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &FOld, nullptr); }
    TAllSignalsBlocked(const TAllSignalsBlocked&) = delete;
    TAllSignalsBlocked& operator=(const TAllSignalsBlocked&) = delete;

private:
    sigset_t FOld;
};

// Everything below runs between fork and exec of a possibly multi-threaded caller, so it calls only
// async-signal-safe functions, allocates nothing, and leaves descriptors to _exit and exec.

[[noreturn]] void ExitWithError(int error) {
    ::_exit(error > 0 && error < 256 ? error : EIO);
}

[[noreturn]] void ReportAndExit(int report, int error) {
    [[maybe_unused]] const ssize_t written = ::write(report, &error, sizeof error);
    ::_exit(127);
}

// Descriptors from 3 up, except keep, are closed by the exec (or now, on kernels without
// CLOSE_RANGE_CLOEXEC), whether or not their owners asked for O_CLOEXEC.
void CloseInherited(int keep, rlim_t descriptorLimit) {
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    const auto keepIndex = static_cast<unsigned>(keep);
    if ((keepIndex == 3 || ::close_range(3, keepIndex - 1, 0) == 0) &&
        ::close_range(keepIndex + 1, ~0U, 0) == 0)
        return;
    for (rlim_t fd = 3; fd < descriptorLimit; ++fd) {
        if (static_cast<int>(fd) != keep)
            ::close(static_cast<int>(fd));
    }
}

[[noreturn]] void RunProgram(const char* program, char* const* argv, char* const* environment, int report,
                             rlim_t descriptorLimit) {
    const int nullInput = ::open("/dev/null", O_RDONLY);
    if (nullInput < 0 || (nullInput != 0 && ::dup2(nullInput, 0) < 0))
        ReportAndExit(report, errno);
    CloseInherited(report, descriptorLimit);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(program, argv, environment);
    ReportAndExit(report, errno);
}

// The intermediate: leaves the caller's session, starts the program as its own child and ends as soon as
// the program has been executed, so the program is handed to init and the caller reaps only us. The exit
// status is 0 or the errno of the step that failed.
[[noreturn]] void RunIntermediate(const char* program, char* const* argv, char* const* environment,
                                  rlim_t descriptorLimit) {
    if (::setsid() < 0)
        ExitWithError(errno);
    // Ignored signals stay ignored across exec: a program must not inherit what the caller ignores.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
        sigaction(signalNumber, &byDefault, nullptr);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        ExitWithError(errno);
    const pid_t child = ::fork();
    if (child < 0)
        ExitWithError(errno);
    if (child == 0)
        RunProgram(program, argv, environment, report[1], descriptorLimit);
    ::close(report[1]);
    // End of file: the exec closed the program's end. An errno: it failed.
    int error = 0;
    ssize_t count;
    do
        count = ::read(report[0], &error, sizeof error);
    while (count < 0 && errno == EINTR);
    if (count == static_cast<ssize_t>(sizeof error))
        ExitWithError(error);
    ::_exit(0);
}

} // namespace

bool ShellOpen(const std::string& target, const std::vector<std::string>& arguments) {
    std::vector<std::string> words;
    if (IsExecutableFile(target)) {
        words.push_back(target);
        words.insert(words.end(), arguments.begin(), arguments.end());
    } else {
        std::string xdgOpen = FindXdgOpen();
        if (xdgOpen.empty()) {
            errno = ENOENT;
            return false;
        }
        words = {std::move(xdgOpen), target};
    }
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    rlimit limit{};
    const rlim_t descriptorLimit =
        ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : 65536;

    pid_t intermediate;
    {
        const TAllSignalsBlocked blocked;
        intermediate = ::fork();
        if (intermediate == 0)
            RunIntermediate(words.front().c_str(), argv.data(), environ, descriptorLimit);
    }
    if (intermediate < 0)
        return false;
    int status = 0;
    pid_t waited;
    do
        waited = ::waitpid(intermediate, &status, 0);
    while (waited < 0 && errno == EINTR);
    if (waited < 0)
        return errno == ECHILD; // SIGCHLD is ignored, so the system reaped it: nothing to learn
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    errno = WIFEXITED(status) ? WEXITSTATUS(status) : EINTR;
    return false;
}
