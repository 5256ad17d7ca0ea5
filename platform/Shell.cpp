#include "platform/Shell.h"

#include "platform/FileDescriptor.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <pthread.h>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace {

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The first executable file of that name along PATH (an empty entry is the working folder, as for the
// shell), or "" when none.
std::string FindInPath(const std::string& name) {
    const char* path = ::getenv("PATH");
    const std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        const size_t end = folders.find(':', start);
        const std::string folder = folders.substr(start, end == std::string::npos ? end : end - start);
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (IsExecutableFile(candidate))
            return candidate;
        if (end == std::string::npos)
            return {};
        start = end + 1;
    }
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

bool Fail(int error, std::string& text, std::string message) {
    text = std::move(message);
    errno = error;
    return false;
}

// Words as a desktop entry's Exec line is split; false on an unterminated quote.
bool SplitCommandLine(const std::string& line, std::vector<std::string>& words) {
    enum { qsNone, qsDouble, qsSingle } quote = qsNone;
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote == qsDouble) {
            if (c == '\\' && i + 1 < line.size() &&
                std::string_view("\"`$\\").find(line[i + 1]) != std::string_view::npos)
                word += line[++i];
            else if (c == '"')
                quote = qsNone;
            else
                word += c;
        } else if (quote == qsSingle) {
            if (c == '\'')
                quote = qsNone;
            else
                word += c;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord)
                words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            inWord = true;
            if (c == '"')
                quote = qsDouble;
            else if (c == '\'')
                quote = qsSingle;
            else
                word += c;
        }
    }
    if (quote != qsNone)
        return false;
    if (inWord)
        words.push_back(std::move(word));
    return true;
}

// "scheme:" at the start, as a web address or a mail link begins.
bool HasUriScheme(const std::string& line) {
    size_t i = 0;
    while (i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])) != 0 || line[i] == '+' ||
                               line[i] == '-' || line[i] == '.'))
        ++i;
    return i >= 2 && i < line.size() && line[i] == ':' &&
           std::isalpha(static_cast<unsigned char>(line[0])) != 0;
}

// The interpreter and its optional argument from a script's "#!" line, split as the kernel splits it:
// the interpreter up to the first blank, the rest of the line (trimmed) as one argument.
bool ReadInterpreter(const std::string& script, std::string& interpreter, std::string& argument) {
    const TFileDescriptor file(::open(script.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.Valid())
        return false;
    char buffer[256];
    ssize_t count;
    do
        count = ::read(file.Get(), buffer, sizeof buffer);
    while (count < 0 && errno == EINTR);
    if (count < 2 || buffer[0] != '#' || buffer[1] != '!')
        return false;
    std::string line(buffer + 2, static_cast<size_t>(count) - 2);
    line = line.substr(0, line.find('\n'));
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    size_t begin = 0;
    while (begin < line.size() && blank(line[begin]))
        ++begin;
    size_t end = begin;
    while (end < line.size() && !blank(line[end]))
        ++end;
    interpreter = line.substr(begin, end - begin);
    size_t rest = end;
    while (rest < line.size() && blank(line[rest]))
        ++rest;
    size_t restEnd = line.size();
    while (restEnd > rest && blank(line[restEnd - 1]))
        --restEnd;
    argument = line.substr(rest, restEnd - rest);
    return !interpreter.empty();
}

bool OpenWithDesktop(const std::string& target, TShellCommand& command, std::string& error) {
    std::string xdgOpen = FindInPath("xdg-open");
    if (xdgOpen.empty())
        return Fail(ENOENT, error,
                    "xdg-open was not found in PATH, so " + Quoted(target) + " cannot be opened");
    command.Program = std::move(xdgOpen);
    command.Argv = {"xdg-open", target};
    return true;
}

// An existing file or folder named by path, with the words that followed it and the caller's arguments.
bool ResolvePath(const std::string& path, const std::string& name, std::vector<std::string> words,
                 const std::vector<std::string>& arguments, TShellCommand& command, std::string& error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        const int failure = errno;
        return Fail(failure, error, Quoted(path) + ": " + ErrorText(failure));
    }
    std::string interpreter;
    std::string interpreterArgument;
    if (S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0) {
        command.Program = path;
        command.Argv = {name};
    } else if (S_ISREG(info.st_mode) && ReadInterpreter(path, interpreter, interpreterArgument)) {
        command.Program = interpreter;
        command.Argv = {interpreter};
        if (!interpreterArgument.empty())
            command.Argv.push_back(interpreterArgument);
        command.Argv.push_back(path);
    } else {
        return OpenWithDesktop(path, command, error);
    }
    command.Argv.insert(command.Argv.end(), std::make_move_iterator(words.begin()),
                        std::make_move_iterator(words.end()));
    command.Argv.insert(command.Argv.end(), arguments.begin(), arguments.end());
    return true;
}

} // namespace

bool ResolveShellCommand(const std::string& commandLine, const std::vector<std::string>& arguments,
                         TShellCommand& command, std::string& error) {
    command = {};
    error.clear();
    struct stat info {};
    if (commandLine.find('/') != std::string::npos && ::stat(commandLine.c_str(), &info) == 0)
        return ResolvePath(commandLine, commandLine, {}, arguments, command, error);
    if (HasUriScheme(commandLine))
        return OpenWithDesktop(commandLine, command, error);
    std::vector<std::string> words;
    if (!SplitCommandLine(commandLine, words))
        return Fail(EINVAL, error, Quoted(commandLine) + ": a quote is not closed");
    if (words.empty())
        return Fail(ENOENT, error, "no command given");
    const std::string name = words.front();
    words.erase(words.begin());
    if (name.find('/') != std::string::npos)
        return ResolvePath(name, name, std::move(words), arguments, command, error);
    const std::string found = FindInPath(name);
    if (found.empty())
        return Fail(ENOENT, error, Quoted(name) + " was not found in PATH");
    return ResolvePath(found, name, std::move(words), arguments, command, error);
}

namespace {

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

bool StartShellCommand(const TShellCommand& command, std::string& error) {
    error.clear();
    std::vector<std::string> words = command.Argv;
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
            RunIntermediate(command.Program.c_str(), argv.data(), environ, descriptorLimit);
    }
    if (intermediate < 0) {
        const int failure = errno;
        return Fail(failure, error, Quoted(command.Program) + " could not be started: " + ErrorText(failure));
    }
    int status = 0;
    pid_t waited;
    do
        waited = ::waitpid(intermediate, &status, 0);
    while (waited < 0 && errno == EINTR);
    if (waited < 0)
        return errno == ECHILD; // SIGCHLD is ignored, so the system reaped it: nothing to learn
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    const int failure = WIFEXITED(status) ? WEXITSTATUS(status) : EINTR;
    return Fail(failure, error, Quoted(command.Program) + " could not be started: " + ErrorText(failure));
}

bool ShellOpen(const std::string& commandLine, const std::vector<std::string>& arguments,
               std::string* error) {
    TShellCommand command;
    std::string text;
    const bool started =
        ResolveShellCommand(commandLine, arguments, command, text) && StartShellCommand(command, text);
    const int saved = errno;
    if (error != nullptr)
        *error = text;
    errno = saved;
    return started;
}
