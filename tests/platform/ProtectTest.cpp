#include "platform/Protect.h"
#include "platform/Profile.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for the life of the object.
class TScopedEnv {
public:
    TScopedEnv(const char* name, const std::string& value) : FName(name) {
        if (const char* old = std::getenv(name))
            FOld = old;
        ::setenv(name, value.c_str(), 1);
    }
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;
    ~TScopedEnv() {
        if (FOld)
            ::setenv(FName, FOld->c_str(), 1);
        else
            ::unsetenv(FName);
    }

private:
    const char* FName;
    std::optional<std::string> FOld;
};

const std::string SecretServiceMissing = "no Secret Service answered; the tests run it inside "
                                         "scripts/test-session, which needs the Debian packages "
                                         "dbus and gnome-keyring: ";

// Each test gets its own configuration folder, so it never meets the user's key (neither the key file
// nor the Secret Service item, which is tied to that folder).
class ProtectTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "gw-protect-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        FFolder = pattern;
        FConfig.emplace("XDG_CONFIG_HOME", (FFolder / "config").string());
    }
    void TearDown() override {
        try {
            TScopedEnv all("GLINTWATCH_KEY_STORE", "auto");
            ForgetProtectKey();
        } catch (const EProtectError&) {
        }
        FConfig.reset();
        std::error_code ignored;
        fs::remove_all(FFolder, ignored);
    }

    static void ExpectRejected(const std::string& text, const std::string& why) {
        try {
            const std::string plain = UnprotectString(text);
            ADD_FAILURE() << why << ": accepted and gave " << plain.size() << " bytes";
        } catch (const EProtectError& error) {
            EXPECT_NE(std::string(error.what()), "") << why;
        }
    }

    // The ways a stored password can be damaged or changed; none may be accepted.
    static void ExpectTamperingRejected(const std::string& text) {
        const size_t prefix = std::string("GWP1:").size();
        std::string flipped = text;
        for (size_t at : {prefix, prefix + 20, text.size() - 3}) {
            flipped = text;
            flipped[at] = flipped[at] == 'A' ? 'B' : 'A';
            ExpectRejected(flipped, "one character changed at " + std::to_string(at));
        }
        ExpectRejected(text.substr(0, text.size() - 4), "shortened");
        ExpectRejected(text + "AAAA", "lengthened");
        ExpectRejected("GWP1:", "tag only");
        ExpectRejected("GWP1:" + text.substr(prefix, 20), "too short for nonce and tag");
        ExpectRejected("GWP1:" + std::string(40, '*'), "not base64");
        ExpectRejected("P2Q2R2", "digit-pair text");
    }

    fs::path FFolder;
    std::optional<TScopedEnv> FConfig;
};

TEST_F(ProtectTest, FileStoreRoundTripWithPrivateKeyFile) {
    TScopedEnv store("GLINTWATCH_KEY_STORE", "file");
    ASSERT_EQ(SelectedKeyStore(), TKeyStore::ksFile);
    EXPECT_EQ(ProtectKeyFileName(), (FFolder / "config/Corvane/Glintwatch/protect.key").string());

    const std::string password = "p\xC3\xA4ssw\xC3\xB6rd \xE2\x82\xAC ;=\"'";
    const std::string text = ProtectString(password);
    EXPECT_TRUE(IsProtectedText(text));
    EXPECT_EQ(text.find("ssw"), std::string::npos);
    EXPECT_NE(ProtectString(password), text) << "every protection draws a new nonce";
    EXPECT_EQ(UnprotectString(text), password);
    EXPECT_EQ(UnprotectString(ProtectString("")), "");

    const fs::path key = ProtectKeyFileName();
    ASSERT_TRUE(fs::exists(key));
    EXPECT_EQ(fs::file_size(key), 32u);
    EXPECT_EQ(fs::status(key).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(key.parent_path()).permissions(), fs::perms::owner_all);

    // The protected form survives an INI value unchanged.
    TProfile profile((FFolder / "glintwatch.ini").string());
    profile.WriteString("SMTP", "Password", text);
    EXPECT_EQ(UnprotectString(profile.ReadString("SMTP", "Password", "")), password);
}

TEST_F(ProtectTest, FileStoreRejectsTamperingWrongAndMissingKeys) {
    TScopedEnv store("GLINTWATCH_KEY_STORE", "file");
    const std::string text = ProtectString("secret");
    ExpectTamperingRejected(text);

    const std::string key = ProtectKeyFileName();
    fs::permissions(key, fs::perms::group_read, fs::perm_options::add);
    ExpectRejected(text, "key file readable by the group");
    fs::permissions(key, fs::perms::group_read, fs::perm_options::remove);
    EXPECT_EQ(UnprotectString(text), "secret");

    std::ofstream(key, std::ios::binary | std::ios::trunc) << std::string(32, 'k');
    ExpectRejected(text, "another key");
    std::ofstream(key, std::ios::binary | std::ios::trunc) << std::string(31, 'k');
    ExpectRejected(text, "damaged key file");

    ForgetProtectKey();
    EXPECT_FALSE(fs::exists(key));
    try {
        UnprotectString(text);
        ADD_FAILURE() << "accepted without a key";
    } catch (const EProtectError& error) {
        EXPECT_NE(std::string(error.what()).find(key), std::string::npos) << error.what();
    }
}

TEST_F(ProtectTest, SecretServiceRoundTripKeepsNoKeyFile) {
    TScopedEnv store("GLINTWATCH_KEY_STORE", "secret-service");
    ASSERT_EQ(SelectedKeyStore(), TKeyStore::ksSecretService);
    std::string text;
    try {
        text = ProtectString("secret \xE2\x82\xAC");
    } catch (const EProtectError& error) {
        FAIL() << SecretServiceMissing << error.what();
    }
    EXPECT_TRUE(IsProtectedText(text));
    EXPECT_EQ(UnprotectString(text), "secret \xE2\x82\xAC");
    EXPECT_FALSE(fs::exists(ProtectKeyFileName()));
    ExpectTamperingRejected(text);

    // A new key: the old text no longer opens, the new one does.
    ForgetProtectKey();
    ExpectRejected(text, "key removed from the Secret Service");
    const std::string again = ProtectString("secret");
    ExpectRejected(text, "another key in the Secret Service");
    EXPECT_EQ(UnprotectString(again), "secret");

    // The automatic choice uses the Secret Service when one answers, and still opens texts made with
    // the key file while none answered.
    TScopedEnv automatic("GLINTWATCH_KEY_STORE", "auto");
    const std::string viaAutomatic = ProtectString("auto");
    EXPECT_FALSE(fs::exists(ProtectKeyFileName()));
    EXPECT_EQ(UnprotectString(viaAutomatic), "auto");
    std::string viaFile;
    {
        TScopedEnv file("GLINTWATCH_KEY_STORE", "file");
        viaFile = ProtectString("from the file");
    }
    EXPECT_EQ(UnprotectString(viaFile), "from the file");
    EXPECT_EQ(UnprotectString(viaAutomatic), "auto");
}

// Without a session bus: the automatic choice falls back to the key file, and an explicit Secret Service
// choice fails naming what is missing. Run in a fresh process so no bus connection is cached.
TEST_F(ProtectTest, WithoutSecretServiceAutomaticUsesKeyFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto withoutBus = [] {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/gw-no-bus", 1);
    };
    EXPECT_EXIT(
        {
            withoutBus();
            ::setenv("GLINTWATCH_KEY_STORE", "auto", 1);
            const bool ok =
                UnprotectString(ProtectString("fallback")) == "fallback" && fs::exists(ProtectKeyFileName());
            fs::remove_all(FFolder);
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            withoutBus();
            ::setenv("GLINTWATCH_KEY_STORE", "secret-service", 1);
            try {
                ProtectString("x");
            } catch (const EProtectError& error) {
                const std::string message = error.what();
                fs::remove_all(FFolder);
                std::exit(message.find("gnome-keyring") != std::string::npos &&
                                  message.find("Secret Service") != std::string::npos
                              ? 0
                              : 1);
            }
            std::exit(2);
        },
        ::testing::ExitedWithCode(0), "");
}

// A program started for one test and ended with it; its output goes to a file.
class TChildProcess {
public:
    TChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                  const std::string& output) {
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& variable : environment)
            envp.push_back(const_cast<char*>(variable.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        FStarted = ::posix_spawnp(&FPid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~TChildProcess() {
        if (!FStarted)
            return;
        ::kill(FPid, SIGTERM);
        int status = 0;
        ::waitpid(FPid, &status, 0);
    }
    bool Started() const { return FStarted; }

private:
    pid_t FPid = -1;
    bool FStarted = false;
};

std::string ReadText(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool WaitUntil(const std::function<bool()>& done) {
    for (int tries = 0; tries < 200 && !done(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return done();
}

// A Secret Service without a default keyring asks for a new keyring's password when a key is first
// stored; that question is asked once, not with every save, and never again in a later run: the key file
// made in its stead is used. (Here no prompt can open, as when the user cancels it.)
TEST_F(ProtectTest, TheKeyringQuestionIsAskedAtMostOnce) {
    // Forked, not run again from the start: the child must use this test's bus. Nothing of the Secret
    // Service has been touched in this process before the fork.
    GTEST_FLAG_SET(death_test_style, "fast");
    const fs::path bus = FFolder / "bus";
    fs::create_directories(FFolder / "home");
    fs::create_directories(FFolder / "run");
    fs::permissions(FFolder / "run", fs::perms::owner_all);
    // The bus starts the keyring (and its prompter) with its own environment: a fresh home, no display.
    const std::vector<std::string> environment{"HOME=" + (FFolder / "home").string(),
                                               "XDG_RUNTIME_DIR=" + (FFolder / "run").string(),
                                               "PATH=/usr/bin:/bin"};
    TChildProcess daemon(
        {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus.string()},
        environment, (FFolder / "bus.txt").string());
    ASSERT_TRUE(daemon.Started()) << "dbus-daemon is missing (package dbus)";
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(bus); })) << ReadText(FFolder / "bus.txt");
    const fs::path calls = FFolder / "calls.txt";
    TChildProcess monitor({"dbus-monitor", "--address", "unix:path=" + bus.string(),
                           "type='method_call',interface='org.freedesktop.Secret.Service'"},
                          environment, calls.string());
    ASSERT_TRUE(monitor.Started()) << "dbus-monitor is missing (package dbus-bin)";
    ASSERT_TRUE(WaitUntil([&] { return ReadText(calls).find("NameLost") != std::string::npos; }))
        << "dbus-monitor did not start: " << ReadText(calls);

    // Two runs of the program, the first saving three times.
    for (const int saves : {3, 1}) {
        EXPECT_EXIT(
            {
                ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus.string()).c_str(), 1);
                ::setenv("GLINTWATCH_KEY_STORE", "auto", 1);
                bool ok = true;
                for (int n = 0; n < saves; ++n)
                    ok = ok && UnprotectString(ProtectString("secret")) == "secret";
                // _exit: the bus library's threads must not be waited for at the end of a forked child.
                ::_exit(ok && fs::exists(ProtectKeyFileName()) ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
    const std::string seen = ReadText(calls);
    size_t questions = 0;
    for (size_t at = seen.find("member=CreateCollection"); at != std::string::npos;
         at = seen.find("member=CreateCollection", at + 1))
        ++questions;
    EXPECT_EQ(questions, 1u) << "the Secret Service was asked for a new keyring " << questions << " times";
    if (questions == 0)
        ADD_FAILURE() << "no keyring answered on the test bus (package gnome-keyring): "
                      << ReadText(FFolder / "bus.txt");
}

TEST(Protect, ProtectedTextIsToldFromDigitPairText) {
    for (const char* digitPair : {"", "P2Q2R2", "GWP1", "GWP12Z", "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"})
        EXPECT_FALSE(IsProtectedText(digitPair)) << digitPair;
    EXPECT_TRUE(IsProtectedText("GWP1:AAAA"));
    EXPECT_FALSE(IsProtectedText("gwp1:AAAA"));
}

TEST(Protect, UnknownKeyStoreNameIsRefused) {
    TScopedEnv store("GLINTWATCH_KEY_STORE", "keychain");
    EXPECT_THROW(SelectedKeyStore(), EProtectError);
    EXPECT_THROW(ProtectString("x"), EProtectError);
}

} // namespace
