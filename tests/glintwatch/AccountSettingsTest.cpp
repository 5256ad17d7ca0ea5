/*
 * Checks that SMTP account settings survive a trip through the settings file. Each test writes or
 * saves glintwatch.ini under the test's data folder and reads it back with LoadSMTPSettings
 * through the fixture's Load helper. The cases are: defaults from a missing file; values in the
 * older digit-pair form; a password that is stored only in protected form; a login name the older
 * form cannot hold; a damaged protected value that loads empty and raises the unreadable flag; and
 * one-byte fields out of range that load as unknown.
 */
#include "TestSupport.h"

#include "app/core/AccountItemData.h"
#include "platform/Profile.h"
#include "platform/Protect.h"

namespace {

class AccountSettingsTest : public TDataFolderTest {
protected:
    QString FilePath() const { return Root() + QStringLiteral("/glintwatch.ini"); }
    std::string FileName() const { return FilePath().toStdString(); }
    // Opens a new TProfile on the file at every call, so each Load sees what is on disk at that
    // moment. The unreadable pointer is passed through as given and may stay null.
    TAccountItemData Load(bool* unreadable = nullptr) const {
        TAccountItemData account;
        LoadSMTPSettings(TProfile(FileName()), account, unreadable);
        return account;
    }
};

TEST_F(AccountSettingsTest, NewAccountIsEmptyAndAMissingFileGivesTheDefaults) {
    const TAccountItemData constructed;
    EXPECT_TRUE(constructed.GUID.isNull());
    EXPECT_TRUE(constructed.ItemName.isEmpty());
    EXPECT_EQ(constructed.Port, 0);
    EXPECT_EQ(constructed.Security, asNone);
    EXPECT_EQ(constructed.ServerType, asPOP3);

    // It starts true, so the check below proves that Load clears the flag when nothing is damaged.
    bool unreadable = true;
    const TAccountItemData account = Load(&unreadable);
    EXPECT_FALSE(unreadable);
    // A missing file gives filled-in defaults (port 465, SSL/TLS, SSL method 1), unlike the empty
    // account checked above.
    EXPECT_EQ(account.ItemName, QStringLiteral("E-mail account name"));
    EXPECT_FALSE(account.HostName.isEmpty());
    EXPECT_EQ(account.Port, 465);
    EXPECT_EQ(account.LoginName, QString());
    EXPECT_EQ(account.Password, QString());
    EXPECT_EQ(account.Security, asSSLTLS);
    EXPECT_EQ(account.SSLMethod, 1);
}

TEST_F(AccountSettingsTest, DigitPairValuesOfOlderFilesAreStillRead) {
    const std::pair<const char*, QString> cases[] = {
        {"P2Q2R2", QStringLiteral("abc")},
        {"p2q2r2", QString()},            // lower case is no digit
        {"P2Q", QStringLiteral("a")},     // a last unpaired character is ignored
        {"P2!!R2", QStringLiteral("ac")}, // a pair with a foreign character is skipped
        {"", QString()},
    };
    // Each stored text goes to both Login name and Password, so both keys are read the older way
    // and must give the same expected value.
    for (const auto& [stored, expected] : cases) {
        SCOPED_TRACE(stored);
        // The whole file is rewritten each round, so no key from an earlier case is left over.
        WriteFile(FilePath(), QByteArray("[SMTP]\nLogin name=") + stored + "\nPassword=" + stored + "\n");
        const TAccountItemData account = Load();
        EXPECT_EQ(account.LoginName, expected);
        EXPECT_EQ(account.Password, expected);
    }
}

TEST_F(AccountSettingsTest, PasswordIsStoredOnlyInProtectedForm) {
    TAccountItemData account;
    account.ItemName = QStringLiteral("Work");
    account.HostName = QStringLiteral("mail.example.net");
    account.Port = 587;
    account.LoginName = QStringLiteral("abc");
    // Characters beyond ASCII check that the protected form keeps the full text on the way back.
    account.Password = QStringLiteral("s3cret \u00E4\u00F6 \u20AC");
    account.Security = asNone;
    account.SSLMethod = 5;
    TProfile profile(FileName());
    SaveSMTPSettings(profile, account);

    // It is read back through the profile that saved it, and the raw file bytes are also searched,
    // so the plain password is in neither.
    const std::string storedPassword = profile.ReadString("SMTP", "Password", "");
    EXPECT_TRUE(IsProtectedText(storedPassword)) << storedPassword;
    EXPECT_EQ(ReadFile(FilePath()).indexOf("s3cret"), -1);
    // A login name the older form can hold is still written in it: the same stored text the
    // digit-pair test reads as abc.
    EXPECT_EQ(profile.ReadString("SMTP", "Login name", ""), "P2Q2R2");

    const TAccountItemData loaded = Load();
    EXPECT_EQ(loaded.ItemName, account.ItemName);
    EXPECT_EQ(loaded.HostName, account.HostName);
    EXPECT_EQ(loaded.Port, 587);
    EXPECT_EQ(loaded.LoginName, account.LoginName);
    EXPECT_EQ(loaded.Password, account.Password);
    EXPECT_EQ(loaded.Security, asNone);
    EXPECT_EQ(loaded.SSLMethod, 5);

    // An empty password is stored empty and loads empty.
    account.Password.clear();
    SaveSMTPSettings(profile, account);
    // The default x tells a key that is present and empty apart from a missing one.
    EXPECT_EQ(profile.ReadString("SMTP", "Password", "x"), "");
    EXPECT_EQ(Load().Password, QString());
}

TEST_F(AccountSettingsTest, LoginNameBeyondTheDigitPairsIsProtectedInstead) {
    TAccountItemData account;
    // These characters are beyond what the digit pairs can hold, so the value must go to the
    // protected form instead.
    account.LoginName = QStringLiteral("\u0141ukasz@\u4F8B.example");
    TProfile profile(FileName());
    SaveSMTPSettings(profile, account);
    EXPECT_TRUE(IsProtectedText(profile.ReadString("SMTP", "Login name", "")));
    EXPECT_EQ(Load().LoginName, account.LoginName);
}

TEST_F(AccountSettingsTest, DamagedProtectedPasswordLoadsEmptyAndIsReported) {
    TAccountItemData account;
    account.Password = QStringLiteral("secret");
    TProfile profile(FileName());
    SaveSMTPSettings(profile, account);
    std::string stored = profile.ReadString("SMTP", "Password", "");
    // Guards the index stored.size() / 2 + 3 used below. For a size of 9 it is 7, still inside the
    // string.
    ASSERT_GT(stored.size(), 8u);
    // A character in the middle, changed in its high bits so the decoded bytes surely differ.
    char& changed = stored[stored.size() / 2 + 3];
    // Swapping between two letters makes sure the character changes, whatever it was before.
    changed = changed == 'g' ? 'A' : 'g';
    profile.WriteString("SMTP", "Password", stored);

    // It starts false, so the check below shows that Load sets it.
    bool unreadable = false;
    EXPECT_EQ(Load(&unreadable).Password, QString());
    EXPECT_TRUE(unreadable);
}

// A damaged value is kept as no known one, which sending refuses: cut to its low byte, Security=256
// would read as "None" and send the login in the clear.
TEST_F(AccountSettingsTest, OneByteFieldsOutOfTheirRangeLoadAsUnknown) {
    // 256 and 259 do not fit in a byte, and abc is no number. The two fields become
    // UnknownAccountValue, and the port falls back to its default of 465.
    WriteFile(FilePath(), "[SMTP]\nSecurity=256\nSSL=259\nPort=abc\n");
    TAccountItemData account = Load();
    EXPECT_EQ(account.Security, UnknownAccountValue);
    EXPECT_EQ(account.SSLMethod, UnknownAccountValue);
    EXPECT_EQ(account.Port, 465);
    // Values in range, and a port above 65535, are taken as written.
    WriteFile(FilePath(), "[SMTP]\nSecurity=2\nSSL=5\nPort=107271\n");
    account = Load();
    EXPECT_EQ(account.Security, asSTARTTLS);
    EXPECT_EQ(account.SSLMethod, 5);
    EXPECT_EQ(account.Port, 107271); // kept as stored; sending refuses it
}

} // namespace
