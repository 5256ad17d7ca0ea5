/*
 * Finds the home folder from $HOME or the password database. It derives each XDG base folder from
 * its variable or its default below home. XdgFolder joins a relative path onto the base without
 * doubling the slash.
 */
#include "platform/XdgFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return home;
    struct passwd entry {};
    struct passwd* found = nullptr;
    // A fixed buffer: if the entry does not fit, getpwuid_r fails and the result is empty.
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr)
        return found->pw_dir;
    return {};
}

std::string XdgBaseFolder(TXdgBase base) {
    struct TRule {
        const char* Variable;
        const char* Default; // below the home folder
    };
    static constexpr TRule rules[] = {{"XDG_DATA_HOME", "/.local/share"},
                                      {"XDG_CONFIG_HOME", "/.config"},
                                      {"XDG_CACHE_HOME", "/.cache"},
                                      {"XDG_STATE_HOME", "/.local/state"}};
    // Indexed by the enum's value, so the rows must stay in the order of TXdgBase's members.
    const TRule& rule = rules[static_cast<int>(base)];
    std::string folder;
    if (const char* value = std::getenv(rule.Variable); value != nullptr && value[0] == '/') {
        folder = value;
    } else {
        const std::string home = HomeFolder();
        if (home.empty())
            return {};
        // A home of "/" would otherwise give "//.config"; it gives "/.config" instead.
        folder = (home == "/" ? std::string() : home) + rule.Default;
    }
    // Example: "/data//" becomes "/data", while "/" stays as it is.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string XdgFolder(TXdgBase base, const std::string& relative) {
    const std::string folder = XdgBaseFolder(base);
    if (folder.empty())
        return {};
    return (folder == "/" ? std::string() : folder) + "/" + relative;
}
