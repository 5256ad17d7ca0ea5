/*
 * Tests the XDG base-folder lookups against the environment, which each case changes for one scope
 * only through a small helper that saves the previous value of a variable and puts it back on
 * destruction. HOME is pinned first, so every default below it is predictable. Each case sets its
 * own variable inside the loop body, so no case sees the setting of the one before.
 */
#include "platform/XdgFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets an environment variable for the scope, restoring it after.
class TScopedVariable {
public:
    // The old value is copied into a string before the change, because the pointer getenv returns
    // may not stay valid once setenv or unsetenv touch the same name. A null value unsets the
    // variable, so a case can exercise the unset path as well as the empty one.
    TScopedVariable(const char* name, const char* value) : FName(name) {
        if (const char* old = std::getenv(name))
            FOld = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // A variable that was unset before is unset again rather than set to an empty string, so the
    // environment after the scope matches the one before it.
    ~TScopedVariable() {
        if (FOld)
            setenv(FName, FOld->c_str(), 1);
        else
            unsetenv(FName);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; every caller here passes a
    // string literal.
    const char* FName;
    std::optional<std::string> FOld;
};

} // namespace

// The XDG rule for every base folder: an absolute value counts, an unset, empty or relative one means the
// default below the home folder; trailing slashes go, the root stays the root.
TEST(XdgFoldersTest, EveryBaseFollowsTheOneRule) {
    const TScopedVariable home("HOME", "/home/ann");
    struct TCase {
        TXdgBase Base;
        const char* Variable;
        const char* Value; // null: unset
        std::string Expected;
    };
    const TCase cases[] = {
        {TXdgBase::xbData, "XDG_DATA_HOME", "/data", "/data"},
        {TXdgBase::xbData, "XDG_DATA_HOME", nullptr, "/home/ann/.local/share"},
        {TXdgBase::xbData, "XDG_DATA_HOME", "", "/home/ann/.local/share"},
        {TXdgBase::xbData, "XDG_DATA_HOME", "relative/data", "/home/ann/.local/share"},
        {TXdgBase::xbConfig, "XDG_CONFIG_HOME", "/etc/ann//", "/etc/ann"},
        {TXdgBase::xbConfig, "XDG_CONFIG_HOME", nullptr, "/home/ann/.config"},
        {TXdgBase::xbCache, "XDG_CACHE_HOME", "/", "/"},
        {TXdgBase::xbCache, "XDG_CACHE_HOME", nullptr, "/home/ann/.cache"},
        {TXdgBase::xbState, "XDG_STATE_HOME", nullptr, "/home/ann/.local/state"},
    };
    for (const TCase& c : cases) {
        // Declared inside the loop body, so each case's setting is undone before the next case
        // sets the same or another variable.
        const TScopedVariable variable(c.Variable, c.Value);
        SCOPED_TRACE(std::string(c.Variable) + "=" + (c.Value ? c.Value : "(unset)"));
        EXPECT_EQ(XdgBaseFolder(c.Base), c.Expected);
    }
    {
        // With the base at the root, joining gives "/" plus the name rather than "//" plus the
        // name, because the root is kept as "/".
        const TScopedVariable root("XDG_CONFIG_HOME", "/");
        EXPECT_EQ(XdgFolder(TXdgBase::xbConfig, ProgramFolderName), "/Corvane/Glintwatch");
    }
    // The trailing slash of "/data/" goes before the join, so the result has a single slash after
    // "/data".
    const TScopedVariable data("XDG_DATA_HOME", "/data/");
    EXPECT_EQ(XdgFolder(TXdgBase::xbData, ProgramFolderName), "/data/Corvane/Glintwatch");
}

// With HOME unset, the home folder comes from the password database entry of the user running the
// test.
TEST(XdgFoldersTest, WithoutHomeTheUsersEntryGivesTheHomeFolder) {
    const TScopedVariable home("HOME", nullptr);
    const TScopedVariable config("XDG_CONFIG_HOME", nullptr);
    const std::string folder = HomeFolder();
    ASSERT_FALSE(folder.empty()) << "the user running the tests has no entry in the password database";
    // A home of "/" is turned into "" here, so the expected value is "/.config" rather than
    // "//.config".
    EXPECT_EQ(XdgBaseFolder(TXdgBase::xbConfig), (folder == "/" ? "" : folder) + "/.config");
}
