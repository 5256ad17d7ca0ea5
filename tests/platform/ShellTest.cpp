/*
 * Tests for starting programs and opening documents through ShellOpen and ResolveShellCommand.
 * Each test writes small /bin/sh scripts into a fresh temporary folder whose name holds a space; a
 * script reports what it received into a file, and the test waits for that file and compares it
 * with the expected text. The cases cover arguments passed byte for byte without a shell, a
 * detached child with a clean signal mask, a clean stdin and no inherited descriptors, command
 * lines split into words, interpreter lines of scripts without the execute bit, hand-off to
 * xdg-open, and error messages together with errno. After starting programs, most tests check that
 * the test process keeps no child of its own.
 */
#include "platform/Shell.h"
#include "platform/FileDescriptor.h"
#include "platform/TerminationSignal.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Shell lines that write "$#" and then every argument in brackets, one a line, to OUT (renamed into
// place so that a reader never sees half of it).
const char* const ArgumentReport =
    R"({ printf '%s\n' "$#"; for a in "$@"; do printf '[%s]\n' "$a"; done; } > "$OUT.tmp"
mv "$OUT.tmp" "$OUT"
)";

// Builds the text that ArgumentReport writes, so a report can be compared whole; for {"a", ""} it
// gives "2\n[a]\n[]\n".
std::string ExpectedReport(const std::vector<std::string>& arguments) {
    std::string report = std::to_string(arguments.size()) + "\n";
    for (const std::string& argument : arguments)
        report += "[" + argument + "]\n";
    return report;
}

// Sets PATH for its lifetime.
class TPathOverride {
public:
    // Keeps the old PATH only if one was set, so the destructor can tell restoring it from
    // unsetting it.
    explicit TPathOverride(const std::string& path) {
        if (const char* old = ::getenv("PATH"))
            FOld = old;
        ::setenv("PATH", path.c_str(), 1);
    }
    ~TPathOverride() {
        if (FOld)
            ::setenv("PATH", FOld->c_str(), 1);
        else
            ::unsetenv("PATH");
    }
    // Copies are deleted because each copy would restore PATH again when it is destroyed.
    TPathOverride(const TPathOverride&) = delete;
    TPathOverride& operator=(const TPathOverride&) = delete;

    // Falls back to "/usr/bin:/bin" when PATH is unset, so the prefixes the tests build still
    // leave the usual programs reachable.
    static std::string Current() {
        const char* path = ::getenv("PATH");
        return path != nullptr ? path : "/usr/bin:/bin";
    }

private:
    std::optional<std::string> FOld;
};

// Fixture giving each test its own temporary folder, removed with all its contents in TearDown.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A space in every path the started programs see.
        std::string pattern = (fs::temp_directory_path() / "gw shell-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        FFolder = pattern;
    }
    void TearDown() override { fs::remove_all(FFolder); }

    std::string Path(const std::string& name) const { return (FFolder / name).string(); }

    // A /bin/sh script that begins by setting OUT to the file it reports to.
    std::string WriteScript(const std::string& name, const std::string& out, const std::string& body,
                            fs::perms permissions = fs::perms::owner_all) const {
        const std::string path = Path(name);
        // OUT is single-quoted in the script so the blank in the folder name stays part of the
        // path.
        std::ofstream(path) << "#!/bin/sh\nOUT='" << Path(out) << "'\n" << body;
        fs::permissions(path, permissions);
        return path;
    }

    // The content of a file that a started program writes, once it is there.
    static std::optional<std::string> WaitForFile(const std::string& path) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The scripts rename their report into place, so once the file exists its content is
        // complete; the loop polls every 10 ms for at most 30 seconds.
        while (!fs::exists(path)) {
            if (std::chrono::steady_clock::now() > deadline)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream in(path, std::ios::binary);
        std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // Removing the report lets the next case in a loop wait for a fresh file under the same
        // name instead of reading the previous one.
        fs::remove(path);
        return content;
    }

    static void ExpectNoChildLeft() {
        // errno is cleared first so that an ECHILD left over from an earlier call cannot pass the
        // check.
        errno = 0;
        // With WNOHANG, waitpid returns 0 while any child is still running and -1 with ECHILD only
        // when none exists at all.
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1)
            << "a started program or the starter is still our child";
        EXPECT_EQ(errno, ECHILD);
    }

    fs::path FFolder;
};

} // namespace

TEST_F(ShellTest, ProgramGetsEveryArgumentByteForByteWithoutAShell) {
    const std::string program = WriteScript("report arguments", "arguments", ArgumentReport);
    const std::string pwned = Path("pwned");
    // The second case is one argument packed with quotes, command substitutions, a semicolon, &&
    // and a pipe; the file named pwned would only appear if some shell interpreted it.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {Path("detections \"quoted\" 'single' $(touch \"" + pwned + "\") `touch \"" + pwned +
              "\"` ; touch \"" + pwned + "\" && $HOME | x.log")},
        {"", "two  spaces", "line\nbreak", "-n", "*", "\\back\\"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        SCOPED_TRACE(arguments.empty() ? "no arguments" : arguments.front());
        ASSERT_TRUE(ShellOpen(program, arguments)) << ErrorText(errno);
        const std::optional<std::string> report = WaitForFile(Path("arguments"));
        ASSERT_TRUE(report) << "the program did not run";
        EXPECT_EQ(*report, ExpectedReport(arguments));
    }
    EXPECT_FALSE(fs::exists(pwned)) << "an argument went through a shell";
    ExpectNoChildLeft();
}

TEST_F(ShellTest, ProgramIsDetachedAndStartsWithCleanSignalsAndDescriptors) {
    // As in the program: termination signals blocked for a signalfd, and a signal ignored.
    const TTerminationSignal termination;
    struct sigaction ignore {};
    struct sigaction oldHangup {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &oldHangup), 0);
    // A descriptor opened without O_CLOEXEC, and stdin on a pipe rather than /dev/null.
    const TFileDescriptor leaked(::open(FFolder.c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_TRUE(leaked.Valid());
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const TFileDescriptor pipeRead(pipeFds[0]);
    const TFileDescriptor pipeWrite(pipeFds[1]);
    const TFileDescriptor savedInput(::dup(0));
    ASSERT_TRUE(savedInput.Valid());
    ASSERT_EQ(::dup2(pipeRead.Get(), 0), 0);

    // The program waits for "go", which the test writes only after ShellOpen returned: a starter that
    // waited for the program's end would make it give up instead. The signal state is read first and by
    // the shell itself, since the shell changes its mask while it waits for a command. The last line of
    // the report is the program's session.
    const std::string program = WriteScript("probe", "report", R"sh(signals=""
while read -r key value; do
  case $key in SigBlk:|SigIgn:) signals="$signals$key $value
";; esac
done < /proc/$$/status
go="${OUT%/*}/go"; n=0
while [ ! -e "$go" ] && [ $n -lt 3000 ]; do sleep 0.01; n=$((n + 1)); done
{ [ -e "$go" ] && echo "started before the caller went on" || echo "gave up waiting"
  printf '%s' "$signals"
  readlink /proc/$$/fd/0
  [ "$(readlink "/proc/$$/fd/$1")" = "${OUT%/*}" ] && echo "descriptor $1 leaked"
  sed 's/.*) //' /proc/$$/stat | cut -d' ' -f4; } > "$OUT.tmp"
mv "$OUT.tmp" "$OUT"
)sh");
    // The leaked descriptor's number is passed as $1, so the script can check whether that
    // descriptor still points at the test folder.
    const bool started = ShellOpen(program, {std::to_string(leaked.Get())});
    ::sigaction(SIGHUP, &oldHangup, nullptr);
    ::dup2(savedInput.Get(), 0);
    ASSERT_TRUE(started) << ErrorText(errno);
    // The program is still waiting for "go" at this point, so finding no child here shows that it
    // is not a child of the test process.
    ExpectNoChildLeft();
    std::ofstream(Path("go")).close();

    const std::optional<std::string> report = WaitForFile(Path("report"));
    ASSERT_TRUE(report && report->size() > 1) << "the program did not run";
    // Searching back from size - 2 skips the trailing newline and finds the start of the last
    // line; for "a\nb\n" it yields 2, so the session line is "b\n".
    const size_t sessionLine = report->rfind('\n', report->size() - 2) + 1;
    // Zero masks in /proc status mean the program starts with nothing blocked and nothing ignored,
    // although the test blocked termination signals and ignored SIGHUP.
    EXPECT_EQ(report->substr(0, sessionLine), "started before the caller went on\n"
                                              "SigBlk: 0000000000000000\n"
                                              "SigIgn: 0000000000000000\n"
                                              "/dev/null\n");
    // The sed strips everything up to ") " in /proc stat, leaving state, parent, group and
    // session, so field 4 is the program's session id.
    EXPECT_NE(std::stol(report->substr(sessionLine)), ::getsid(0)) << "the program stayed in our session";
}

// A command line as users type it: split as a desktop entry's Exec line, the program found along PATH,
// nothing expanded.
TEST_F(ShellTest, CommandLinesAreSplitIntoWordsWithoutAShell) {
    const std::string bin = Path("my bin");
    fs::create_directory(bin);
    const std::string notify = WriteScript("my bin/notify.sh", "unused", "");
    const std::string spaced = WriteScript("report arguments", "unused", "");
    const TPathOverride path(bin + ":" + TPathOverride::Current());
    struct TCase {
        std::string Line;
        std::string Program;
        std::vector<std::string> Argv; // before the log path
    };
    const std::vector<TCase> cases = {
        {"notify.sh first-arg", notify, {"notify.sh", "first-arg"}},
        {"  notify.sh\t a  b ", notify, {"notify.sh", "a", "b"}},
        {"notify.sh \"two words\" 'single \"$x\"' \"esc \\\" \\\\ \\$ \\` \\n\" \"\"",
         notify,
         {"notify.sh", "two words", "single \"$x\"", "esc \" \\ $ ` \\n", ""}},
        {"notify.sh %f ~ $HOME * $(id) a;b|c",
         notify,
         {"notify.sh", "%f", "~", "$HOME", "*", "$(id)", "a;b|c"}},
        {"notify.sh --name=\"a b\"c", notify, {"notify.sh", "--name=a bc"}},
        // A whole field that names a file keeps its blanks; quoted, it takes arguments.
        {spaced, spaced, {spaced}},
        {"\"" + spaced + "\" x", spaced, {spaced, "x"}},
    };
    for (const TCase& each : cases) {
        SCOPED_TRACE(each.Line);
        TShellCommand command;
        std::string error;
        // The log path is always appended after the words taken from the line, which is why each
        // expected argv gains it in the next lines.
        ASSERT_TRUE(ResolveShellCommand(each.Line, {"/logs/Door log.txt"}, command, error)) << error;
        EXPECT_EQ(command.Program, each.Program);
        std::vector<std::string> argv = each.Argv;
        argv.push_back("/logs/Door log.txt");
        EXPECT_EQ(command.Argv, argv);
    }

    // And started: the words and the argument arrive as they were split.
    const std::string recorder = WriteScript("my bin/record", "arguments", ArgumentReport);
    // "record" is found only through the "my bin" folder put in front of PATH above.
    ASSERT_TRUE(ShellOpen("record first-arg 'a b'", {"/logs/x.txt"})) << ErrorText(errno);
    const std::optional<std::string> report = WaitForFile(Path("arguments"));
    ASSERT_TRUE(report) << "the program did not run";
    EXPECT_EQ(*report, ExpectedReport({"first-arg", "a b", "/logs/x.txt"}));
    ExpectNoChildLeft();
}

TEST_F(ShellTest, AScriptWithoutTheExecuteBitRunsThroughItsInterpreter) {
    const auto readWrite = fs::perms::owner_read | fs::perms::owner_write;
    const std::string script = WriteScript("not executable.sh", "arguments", ArgumentReport, readWrite);
    ASSERT_TRUE(ShellOpen("\"" + script + "\" first-arg", {"log path"})) << ErrorText(errno);
    const std::optional<std::string> report = WaitForFile(Path("arguments"));
    ASSERT_TRUE(report) << "the script did not run";
    EXPECT_EQ(*report, ExpectedReport({"first-arg", "log path"}));

    // The interpreter's one optional argument, split as the kernel splits the line.
    const std::string viaEnv = Path("via env");
    // The interpreter line has extra blanks; the kernel takes the interpreter up to the first
    // blank and passes the trimmed rest, "sh -e", as a single argument.
    std::ofstream(viaEnv) << "#!  /usr/bin/env   sh -e  \necho\n";
    fs::permissions(viaEnv, readWrite);
    TShellCommand command;
    std::string error;
    ASSERT_TRUE(ResolveShellCommand(viaEnv, {"x"}, command, error)) << error;
    EXPECT_EQ(command.Program, "/usr/bin/env");
    // The argv order follows the kernel: interpreter, its one optional argument, the script path,
    // then the arguments given.
    EXPECT_EQ(command.Argv, (std::vector<std::string>{"/usr/bin/env", "sh -e", viaEnv, "x"}));
    ExpectNoChildLeft();
}

TEST_F(ShellTest, DocumentsFoldersAndAddressesGoToXdgOpenAlone) {
    const std::string bin = Path("fake bin");
    fs::create_directory(bin);
    // A fake xdg-open placed first on PATH records what it receives, so nothing real is opened.
    WriteScript("fake bin/xdg-open", "opened", ArgumentReport);
    const TPathOverride path(bin + ":" + TPathOverride::Current());

    std::ofstream(Path("notes.txt")) << "text";
    const std::string folder = Path("a folder");
    fs::create_directory(folder);
    struct TCase {
        std::string Target;
        std::vector<std::string> Arguments;
    };
    const std::vector<TCase> cases = {
        {Path("notes.txt"), {"ignored argument"}},
        {folder, {}},
        {"https://example.org/a b?c=1&d=$(x)", {}},
        {"mailto:someone@example.org", {"ignored"}},
    };
    for (const TCase& shellCase : cases) {
        SCOPED_TRACE(shellCase.Target);
        ASSERT_TRUE(ShellOpen(shellCase.Target, shellCase.Arguments)) << ErrorText(errno);
        const std::optional<std::string> opened = WaitForFile(Path("opened"));
        ASSERT_TRUE(opened) << "xdg-open was not started";
        // Only the target reaches xdg-open, so the extra arguments of the first and last cases
        // must be dropped.
        EXPECT_EQ(*opened, ExpectedReport({shellCase.Target}));
    }
    ExpectNoChildLeft();
}

TEST_F(ShellTest, ReportsWhatCouldNotBeStarted) {
    const std::string broken = Path("broken");
    std::ofstream(broken) << "#!/nonexistent/interpreter\n";
    fs::permissions(broken, fs::perms::owner_all);
    // Unquoted, a path with a blank ends at the blank (the folder's name has one).
    const std::string missing = Path("missing program");
    // The temporary folder's name contains a blank, so firstWord is the part of the path before
    // "shell-...".
    const std::string firstWord = missing.substr(0, missing.find(' '));
    struct TCase {
        std::string Line;
        int Errno;
        std::string Error;
    };
    const std::vector<TCase> cases = {
        {broken, ENOENT, "\"" + broken + "\" could not be started: No such file or directory"},
        {missing + " arg", ENOENT, "\"" + firstWord + "\": No such file or directory"},
        {"\"" + Path("missing program") + "\" arg", ENOENT,
         "\"" + Path("missing program") + "\": No such file or directory"},
        {"gw-no-such-program --flag", ENOENT, "\"gw-no-such-program\" was not found in PATH"},
        {"echo \"unclosed", EINVAL, "\"echo \"unclosed\": a quote is not closed"},
        {"   ", ENOENT, "no command given"},
    };
    for (const TCase& each : cases) {
        SCOPED_TRACE(each.Line);
        errno = 0;
        std::string error;
        // Each failure must set errno and fill the error text, which the next two checks compare
        // exactly.
        EXPECT_FALSE(ShellOpen(each.Line, {"log"}, &error));
        EXPECT_EQ(errno, each.Errno);
        EXPECT_EQ(error, each.Error);
    }

    fs::create_directory(Path("empty"));
    // PATH now names only an empty folder, so opening a folder through xdg-open must fail with
    // ENOENT.
    const TPathOverride path(Path("empty"));
    errno = 0;
    EXPECT_FALSE(ShellOpen(FFolder.string())) << "xdg-open found on a PATH without it";
    EXPECT_EQ(errno, ENOENT);
    ExpectNoChildLeft();
}
