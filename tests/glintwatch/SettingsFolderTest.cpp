/*
 * Checks where the program keeps its data and what it names its files. TDataFolderTest points
 * XDG_DATA_HOME and XDG_CONFIG_HOME at a fresh temporary root for each fixture test, so every
 * expected path is built from Root(). MakeValidFileName is tested on its own, without that
 * fixture.
 */
#include "TestSupport.h"

#include "app/core/SettingsFolder.h"

#include <QDir>
#include <QFileInfo>

namespace {

class SettingsFolderTest : public TDataFolderTest {};

// The folder is absent before GetSettingsFolder and a directory afterwards, so that call creates
// it. An empty item name still gets the extension, which leaves the file name ".gwsi".
TEST_F(SettingsFolderTest, DataFolderFollowsXdgDataHomeAndIsCreated) {
    const QString expected = Root() + QStringLiteral("/data/Corvane/Glintwatch/");
    EXPECT_FALSE(QFileInfo::exists(expected));
    EXPECT_EQ(GetSettingsFolder(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    EXPECT_EQ(GetSearchItemsFolder(), expected + QStringLiteral("Search items/"));
    EXPECT_EQ(GetLogsFolder(), expected + QStringLiteral("Logs/"));
    EXPECT_EQ(GetSearchItemFileName(QStringLiteral("a:b")),
              expected + QStringLiteral("Search items/a_b.gwsi"));
    EXPECT_EQ(GetSearchItemFileName(QString()), expected + QStringLiteral("Search items/.gwsi"));
}

// HOME is redirected into the temporary root and put back at the end. An empty or relative
// XDG_DATA_HOME counts as unset, so all three cases fall back to HOME plus ".local/share".
TEST_F(SettingsFolderTest, WithoutUsableXdgDataHomeTheHomeFolderIsUsed) {
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(Root() + QStringLiteral("/home")));
    for (const char* value : {"", "relative/path"}) {
        SCOPED_TRACE(value);
        qputenv("XDG_DATA_HOME", value);
        EXPECT_EQ(GetSettingsFolder(), Root() + QStringLiteral("/home/.local/share/Corvane/Glintwatch/"));
    }
    qunsetenv("XDG_DATA_HOME");
    EXPECT_EQ(GetSettingsFolder(), Root() + QStringLiteral("/home/.local/share/Corvane/Glintwatch/"));
    qputenv("HOME", oldHome);
}

// The file name comes from the program's name, which EnsureApplication sets to "glintwatch_tests"
// through argv[0].
TEST_F(SettingsFolderTest, SettingsFileIsNamedAfterTheProgram) {
    EnsureApplication();
    EXPECT_EQ(GetSettingsFileName(), GetSettingsFolder() + QStringLiteral("glintwatch_tests.ini"));
}

TEST(MakeValidFileNameTest, ReplacesOnlyTheNineReservedCharacters) {
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("a*b<c>d\"e\\f/g:h|i?j"), QStringLiteral("a_b_c_d_e_f_g_h_i_j")},
        {QStringLiteral("::"), QStringLiteral("__")},
        {QStringLiteral("  spaced . name  "), QStringLiteral("  spaced . name  ")},
        {QStringLiteral("\u00C4\u7A93%&#'"), QStringLiteral("\u00C4\u7A93%&#'")},
        {QString(), QString()},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(MakeValidFileName(input), expected) << input.toStdString();
}

} // namespace
