/*
 * Checks TProfile, an INI file reader and writer. Reads follow fixed lookup rules, parse numbers,
 * and cut long values. Writes edit lines in place and keep the rest of the file. UTF-8, UTF-16LE,
 * UTF-8 with a BOM, and 8-bit text read as Windows-1252 are all handled. Refused writes throw
 * EProfileError naming the file and leave the old content. Every test works in its own temporary
 * folder. TProfileReader reads once and reports files it will not read.
 */
#include "platform/Profile.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "gw-profile-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        FFolder = pattern;
    }
    // Write permission is restored first, because a test locks a folder, and remove_all could not
    // delete inside it otherwise.
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(FFolder, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(FFolder, ignored);
    }

    std::string Path(const std::string& name) const { return (FFolder / name).string(); }

    static void Save(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string Load(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The UTF-16LE bytes of the text, after a byte-order mark.
    static std::string Utf16LE(std::u16string_view text, bool bom = true) {
        // Writes each code unit low byte first; characters outside the BMP are already two
        // surrogate units in the u16string.
        std::string bytes = bom ? "\xFF\xFE" : "";
        for (char16_t c : text) {
            bytes.push_back(static_cast<char>(c & 0xFF));
            bytes.push_back(static_cast<char>(c >> 8));
        }
        return bytes;
    }

    fs::path FFolder;
};

TEST_F(ProfileTest, ReadsStringsAsTheProfileFunctionsDo) {
    const std::string path = Path("read.ini");
    Save(path, "Orphan=before any section\r\n"
               "; comment=not a key\r\n"
               "[Settings]\r\n"
               "  Name  =   spaced value  \t\r\n"
               "Double=\"quoted\"\r\n"
               "Single='quoted'\r\n"
               "Mismatched=\"quoted'\r\n"
               "Lone=\"\r\n"
               "Inner=a \"b\" c\r\n"
               "Empty=\r\n"
               "Twice=first\r\n"
               "twice=second\r\n"
               "No equals sign\r\n"
               "Equals=a=b\r\n"
               "[ Other ]\r\n"
               "Name=other section\r\n"
               "[settings]\r\n"
               "Later=second header of the same section\r\n");
    // The file mixes CRLF lines, padding, quotes, duplicate keys, malformed lines and a repeated
    // section header, each checked by one case below.
    const TProfile profile(path);
    EXPECT_EQ(profile.FileName(), path);
    const struct {
        const char* Section;
        const char* Key;
        const char* Expected;
    } cases[] = {
        {"Settings", "Name", "spaced value"},
        {"SETTINGS", "name", "spaced value"},
        {" Settings ", " Name ", "spaced value"},
        {"Settings", "Double", "quoted"},
        {"Settings", "Single", "quoted"},
        {"Settings", "Mismatched", "\"quoted'"},
        {"Settings", "Lone", "\""},
        {"Settings", "Inner", "a \"b\" c"},
        {"Settings", "Empty", ""},
        {"Settings", "Twice", "first"},
        {"Settings", "Equals", "a=b"},
        {"Other", "Name", "other section"},
        {"Settings", "Orphan", "default"},
        {"Settings", "; comment", "default"},
        {"Settings", "No equals sign", "default"},
        {"Settings", "Later", "default"},
        {"Missing", "Name", "default"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(profile.ReadString(c.Section, c.Key, "default"), c.Expected) << c.Section << "/" << c.Key;

    // Each section is listed once, in file order, with the brackets' padding trimmed; the repeated
    // header adds no entry.
    EXPECT_EQ(profile.ReadSections(), (std::vector<std::string>{"Settings", "Other"}));
    // Keys come in file order, and the duplicate twice appears only once as Twice.
    EXPECT_EQ(profile.ReadSection("settings"),
              (std::vector<std::string>{"Name", "Double", "Single", "Mismatched", "Lone", "Inner", "Empty",
                                        "Twice", "Equals"}));
    EXPECT_TRUE(profile.SectionExists("OTHER"));
    EXPECT_FALSE(profile.SectionExists("Missing"));
    EXPECT_TRUE(profile.ValueExists("Settings", "EMPTY"));
    // A line with no '=' is not a key, even though it sits inside the section.
    EXPECT_FALSE(profile.ValueExists("Settings", "No equals sign"));
    EXPECT_FALSE(profile.ValueExists("Other", "Double"));
}

TEST_F(ProfileTest, MissingOrUnreadableFileReadsAsEmpty) {
    const TProfile missing(Path("missing.ini"));
    EXPECT_EQ(missing.ReadString("S", "K", "default"), "default");
    EXPECT_EQ(missing.ReadInteger("S", "K", 7), 7);
    EXPECT_TRUE(missing.ReadBool("S", "K", true));
    EXPECT_TRUE(missing.ReadSections().empty());
    // Reading a missing file does not create it.
    EXPECT_FALSE(fs::exists(Path("missing.ini")));

    // The temporary folder itself is given as the file name: a path that is a folder also reads as
    // empty.
    const TProfile folder(FFolder.string());
    EXPECT_EQ(folder.ReadString("S", "K", "default"), "default");
}

TEST_F(ProfileTest, IntegersAndBooleans) {
    const struct {
        const char* Value;
        int32_t Expected; // -99 is the default
    } cases[] = {
        {"42", 42},
        {"+42", 42},
        {"-7", -7},
        {"0", 0},
        {"0x1F", 31},
        {"0X1f", 31},
        {"$FF", 255},
        {"$ff", 255},
        {"-$10", -16},
        {"-0x10", -16},
        {"$FFFFFFFF", -1},
        {"$80000000", INT32_MIN},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"\"12\"", 12},
        {"'0x10'", 16},
        {"2147483648", -99},
        {"-2147483649", -99},
        {"$100000000", -99},
        {"12abc", -99},
        {"1.5", -99},
        {"abc", -99},
        {"0x", -99},
        {"$", -99},
        {"-", -99},
        {"0xG", -99},
        {"1 2", -99},
        {"", -99},
    };
    const std::string path = Path("numbers.ini");
    TProfile profile(path);
    for (const auto& c : cases) {
        // Each case rewrites the same key, so every read sees only the current value.
        profile.WriteString("Numbers", "Value", c.Value);
        EXPECT_EQ(profile.ReadInteger("Numbers", "Value", -99), c.Expected) << "\"" << c.Value << "\"";
        // Booleans are integers: anything non-zero is true, malformed gives the default.
        const bool malformed = c.Expected == -99;
        // Trace: "0" gives 0, so both reads are false; "abc" is malformed, so each read returns
        // its own default.
        EXPECT_EQ(profile.ReadBool("Numbers", "Value", true), malformed || c.Expected != 0) << c.Value;
        EXPECT_EQ(profile.ReadBool("Numbers", "Value", false), !malformed && c.Expected != 0) << c.Value;
    }
    profile.WriteBool("Numbers", "Flag", true);
    EXPECT_EQ(profile.ReadString("Numbers", "Flag", ""), "1");
    profile.WriteBool("Numbers", "Flag", false);
    EXPECT_EQ(profile.ReadString("Numbers", "Flag", ""), "0");
    profile.WriteInteger("Numbers", "Int", INT32_MIN);
    EXPECT_EQ(profile.ReadString("Numbers", "Int", ""), "-2147483648");
    profile.WriteString("Numbers", "Text", "true");
    // Only integers count: the text true is malformed and gives the default.
    EXPECT_FALSE(profile.ReadBool("Numbers", "Text", false));
}

TEST_F(ProfileTest, ValuesAreCutAt2047Utf16Characters) {
    const std::string path = Path("long.ini");
    TProfile profile(path);
    profile.WriteString("S", "Long", std::string(3000, 'x'));
    // The cut counts UTF-16 units: 3000 ASCII characters become 2047.
    EXPECT_EQ(profile.ReadString("S", "Long", ""), std::string(2047, 'x'));
    // U+1F600 takes two UTF-16 units: it does not fit after 2046 units and is not split.
    profile.WriteString("S", "Wide", std::string(2046, 'x') + "\xF0\x9F\x98\x80" + "yy");
    EXPECT_EQ(profile.ReadString("S", "Wide", ""), std::string(2046, 'x'));
    // 2045 plus 2 is exactly 2047, so the emoji stays and only the trailing yy is cut.
    profile.WriteString("S", "Fits", std::string(2045, 'x') + "\xF0\x9F\x98\x80" + "yy");
    EXPECT_EQ(profile.ReadString("S", "Fits", ""), std::string(2045, 'x') + "\xF0\x9F\x98\x80");
    // Quotes are removed before the cut.
    profile.WriteString("S", "Quoted", "\"" + std::string(2047, 'q') + "\"");
    EXPECT_EQ(profile.ReadString("S", "Quoted", ""), std::string(2047, 'q'));
}

TEST_F(ProfileTest, WritesReplaceLinesInPlaceAndKeepEverythingElse) {
    const std::string path = Path("edit.ini");
    Save(path, "; settings of the detector\n"
               "\n"
               "[Settings]\n"
               "  Scan interval minutes = 5   \n"
               "; keep this comment\n"
               "Log=1\n"
               "\n"
               "[Window]\n"
               "X=10\n"
               "Y=20"); // no line ending at the end
    TProfile profile(path);
    // Section and key match case-insensitively; the replaced line keeps the file's spelling and
    // leading padding and loses only its trailing spaces, as the expected text shows.
    profile.WriteString("settings", "SCAN INTERVAL MINUTES", "7");
    // A new key goes right after the section's last key line, before the blank line, and uses the
    // file's own LF ending.
    profile.WriteString("Settings", "New key", "new");
    profile.WriteInteger("Window", "Width", 640);
    // A missing section is appended at the end, with no blank line before it, after a line ending
    // is added to the final Y=20.
    profile.WriteString("SMTP", "Host name", "mail.example.org");
    EXPECT_EQ(Load(path), "; settings of the detector\n"
                          "\n"
                          "[Settings]\n"
                          "  Scan interval minutes = 7\n"
                          "; keep this comment\n"
                          "Log=1\n"
                          "New key=new\n"
                          "\n"
                          "[Window]\n"
                          "X=10\n"
                          "Y=20\n"
                          "Width=640\n"
                          "[SMTP]\n"
                          "Host name=mail.example.org\n");

    // DeleteKey folds case, and deleting a missing key changes nothing.
    profile.DeleteKey("WINDOW", "x");
    profile.DeleteKey("Window", "Missing");
    // Erasing a section removes everything from its header to the next one, including the comment
    // and blank line inside it.
    profile.EraseSection("settings");
    EXPECT_EQ(Load(path), "; settings of the detector\n"
                          "\n"
                          "[Window]\n"
                          "Y=20\n"
                          "Width=640\n"
                          "[SMTP]\n"
                          "Host name=mail.example.org\n");
}

TEST_F(ProfileTest, NewFilesAreUtf8WithCrLfAndKeepEveryCharacter) {
    const std::string path = Path("Größe 日本.ini");
    TProfile profile(path);
    const std::string value = "C:\\Users\\Zoë\\音.wav \xF0\x9F\x94\x94";
    profile.WriteString("Ünïcode", "Schlüssel", value);
    profile.WriteString("Ünïcode", "Second", "2");
    // A new file is written as UTF-8 with no BOM and with CRLF endings, and the non-ASCII file
    // name is used as given.
    EXPECT_EQ(Load(path), "[Ünïcode]\r\nSchlüssel=" + value + "\r\nSecond=2\r\n");
    EXPECT_EQ(profile.ReadString("Ünïcode", "Schlüssel", ""), value);
    // Only ASCII letters fold case.
    EXPECT_EQ(profile.ReadString("ÜNïCODE", "SCHLüSSEL", "default"), value);
    // Ï and ï are not folded, so this lookup fails.
    EXPECT_EQ(profile.ReadString("ÜNÏCODE", "Schlüssel", "default"), "default");
}

TEST_F(ProfileTest, Utf16FileIsReadAndKeptUtf16) {
    const std::string path = Path("wide.ini");
    Save(path, Utf16LE(u"[Settings]\r\nName=Caf\u00E9 \u65E5\u672C \U0001F600\r\nActive=1\r\n"));
    TProfile profile(path);
    // UTF-16 text is returned as UTF-8, with the surrogate pair joined into one character.
    EXPECT_EQ(profile.ReadString("Settings", "Name", ""), "Café 日本 \xF0\x9F\x98\x80");
    EXPECT_TRUE(profile.ReadBool("Settings", "Active", false));

    profile.WriteString("Settings", "Active", "0");
    profile.WriteString("Settings", "Path", "/home/zoë");
    profile.WriteString("Other", "Key", "\xE2\x82\xAC");
    // Writes keep the file UTF-16LE with its BOM and CRLF endings, both for replaced values and
    // for new lines.
    EXPECT_EQ(Load(path), Utf16LE(u"[Settings]\r\nName=Caf\u00E9 \u65E5\u672C \U0001F600\r\nActive=0\r\n"
                                  u"Path=/home/zo\u00EB\r\n[Other]\r\nKey=\u20AC\r\n"));
    EXPECT_EQ(profile.ReadString("Other", "Key", ""), "€");
}

TEST_F(ProfileTest, Utf8BomIsKeptAndAnsiTextIsReadAsWindows1252) {
    const std::string bomPath = Path("bom.ini");
    Save(bomPath, "\xEF\xBB\xBF[S]\nK=\xC3\xA9\n");
    TProfile bom(bomPath);
    EXPECT_EQ(bom.ReadString("S", "K", ""), "é");
    bom.WriteString("S", "K", "ü");
    // The UTF-8 BOM and the file's LF endings survive the write.
    EXPECT_EQ(Load(bomPath), "\xEF\xBB\xBF[S]\nK=ü\n");

    // A file written in the ANSI code page of its origin: its bytes stay, its text reads right.
    const std::string ansiPath = Path("ansi.ini");
    Save(ansiPath, "[S]\r\nName=Caf\xE9 \x80\r\nOther=x\r\n");
    TProfile ansi(ansiPath);
    // These bytes are not valid UTF-8 here; read as Windows-1252, 0xE9 and 0x80 give é and €.
    EXPECT_EQ(ansi.ReadString("S", "Name", ""), "Café €");
    ansi.WriteString("S", "Other", "y");
    // Editing another key leaves the untouched line's original bytes as they were.
    EXPECT_EQ(Load(ansiPath), "[S]\r\nName=Caf\xE9 \x80\r\nOther=y\r\n");
}

TEST_F(ProfileTest, RefusedWritesNameTheFileAndKeepTheOldOne) {
    const std::string original = "[S]\r\nK=old\r\n";
    // A refusal must be an EProfileError whose message contains the path; any other exception
    // escapes and fails the test.
    const auto expectRefused = [&](const std::string& path, const auto& write) {
        try {
            write();
            ADD_FAILURE() << "write to " << path << " was not refused";
        } catch (const EProfileError& error) {
            EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
        }
    };

    // Missing folder, and a "folder" that is a file.
    const std::string inMissing = Path("missing/settings.ini");
    TProfile missingFolder(inMissing);
    expectRefused(inMissing, [&] { missingFolder.WriteString("S", "K", "new"); });
    // A refused write must not create the missing folder.
    EXPECT_FALSE(fs::exists(Path("missing")));
    Save(Path("plain"), "");
    const std::string inFile = Path("plain/settings.ini");
    TProfile fileFolder(inFile);
    expectRefused(inFile, [&] { fileFolder.WriteString("S", "K", "new"); });

    // No space: a file size limit makes the write of the temporary file fail part way.
    const std::string full = Path("full.ini");
    Save(full, original);
    TProfile fullProfile(full);
    {
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // With SIGXFSZ ignored, a write beyond the limit fails with an error instead of ending the
        // test process.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // 16 bytes holds the original 12-byte file, but not a file with a 100-character value.
        small.rlim_cur = 16;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        expectRefused(full, [&] { fullProfile.WriteString("S", "K", std::string(100, 'n')); });
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }
    // The failed write leaves the original content whole.
    EXPECT_EQ(Load(full), original);

    // A file made read-only is refused even though its folder is writable, and even for root.
    const std::string readOnly = Path("read-only.ini");
    Save(readOnly, original);
    // A mode check is needed here, because replacing the file within a writable folder would
    // otherwise succeed.
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    TProfile readOnlyProfile(readOnly);
    expectRefused(readOnly, [&] { readOnlyProfile.WriteString("S", "K", "new"); });
    EXPECT_EQ(Load(readOnly), original);

    // No permission on the folder (root is never refused by folder modes).
    if (::geteuid() != 0) {
        const std::string locked = Path("locked/settings.ini");
        fs::create_directory(Path("locked"));
        Save(locked, original);
        // Read and search only: the file can be read, but nothing in the folder can be created or
        // replaced.
        fs::permissions(Path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
        TProfile lockedProfile(locked);
        expectRefused(locked, [&] { lockedProfile.WriteString("S", "K", "new"); });
        EXPECT_EQ(Load(locked), original);
    }

    // Names and values that would not stay on one line or would read back as something else.
    const std::string badPath = Path("bad.ini");
    Save(badPath, original);
    TProfile bad(badPath);
    // Line breaks, an '=' or leading ';' in a key, a blank key or an empty section would not read
    // back as written, so each is refused.
    expectRefused(badPath, [&] { bad.WriteString("S", "K", "two\nlines"); });
    expectRefused(badPath, [&] { bad.WriteString("S", "K", "carriage\rreturn"); });
    expectRefused(badPath, [&] { bad.WriteString("S", "a=b", "v"); });
    expectRefused(badPath, [&] { bad.WriteString("S", ";comment", "v"); });
    expectRefused(badPath, [&] { bad.WriteString("S", " ", "v"); });
    expectRefused(badPath, [&] { bad.WriteString("", "K", "v"); });
    expectRefused(badPath, [&] { bad.WriteString("S\n[T]", "K", "v"); });
    EXPECT_EQ(Load(badPath), original);

    // Nothing but the real file is left behind.
    for (const auto& entry : fs::directory_iterator(FFolder))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(ProfileTest, WriteKeepsModeAndWritesThroughSymbolicLinks) {
    const std::string target = Path("target.ini");
    Save(target, "[S]\nK=old\n");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const std::string link = Path("link.ini");
    fs::create_symlink(target, link);
    TProfile profile(link);
    // Writing through the link keeps the link and updates its target, with the target's own mode.
    profile.WriteString("S", "K", "new");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Load(target), "[S]\nK=new\n");
    EXPECT_EQ(fs::status(target).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

} // namespace

TEST_F(ProfileTest, BatchWriteIsOneReplacementAndAllOrNothing) {
    const std::string path = Path("batch.ini");
    Save(path, "; kept\r\n[Settings]\r\nB=old\r\nOther=stays\r\n");
    TProfile profile(path);
    profile.WriteStrings("Settings", {{"A", "1"}, {"B", "2"}, {"C", "three"}});
    // B is replaced in place, while A and C are appended after the section's last key in the order
    // given.
    EXPECT_EQ(Load(path), "; kept\r\n[Settings]\r\nB=2\r\nOther=stays\r\nA=1\r\nC=three\r\n");

    // One value that cannot be stored refuses the whole batch before anything is written.
    const std::string before = Load(path);
    // B's value contains a newline, so A's change is refused as well and the file stays byte for
    // byte the same.
    EXPECT_THROW(profile.WriteStrings("Settings", {{"A", "changed"}, {"B", "two\nlines"}}), EProfileError);
    EXPECT_EQ(Load(path), before);
}

TEST_F(ProfileTest, ReaderReadsOnceAndReportsFilesItWillNotRead) {
    const std::string path = Path("once.ini");
    Save(path, "[S]\r\nKey=first\r\n");
    // The reader takes its content at construction; the later save does not change what it
    // returns.
    const TProfileReader reader(path);
    Save(path, "[S]\r\nKey=second\r\n");
    EXPECT_EQ(reader.ReadString("S", "Key", ""), "first");
    EXPECT_TRUE(reader.Error().empty());
    // A missing file is not an error for the reader, only an empty profile.
    EXPECT_TRUE(TProfileReader(Path("missing.ini")).Error().empty());

    // A FIFO would block a plain open for ever; a device or an oversized file would flood the reader.
    const std::string fifo = Path("fifo.ini");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string device = Path("zero.ini");
    fs::create_symlink("/dev/zero", device);
    const std::string large = Path("large.ini");
    {
        std::ofstream out(large, std::ios::binary);
        out << "[S]\r\nKey=value\r\n";
        // Seeking past the end and writing one byte makes a file one byte over MaxFileSize without
        // filling it.
        out.seekp(static_cast<std::streamoff>(TProfile::MaxFileSize));
        out << "x";
    }
    for (const std::string& file : {fifo, device, large}) {
        SCOPED_TRACE(file);
        const TProfileReader refused(file);
        // Each refused file's path appears in the error message.
        EXPECT_NE(refused.Error().find(file), std::string::npos) << refused.Error();
        EXPECT_EQ(refused.ReadString("S", "Key", "default"), "default");
        TProfile profile(file);
        EXPECT_EQ(profile.ReadString("S", "Key", "default"), "default");
        // Neither reader nor profile reads these files, and a write to them is refused rather than
        // attempted.
        EXPECT_THROW(profile.WriteString("S", "Key", "v"), EProfileError);
    }
}
