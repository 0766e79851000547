/*
 * Checks how XdgPaths picks the user's base folders from environment variables. Most tests feed it
 * a made-up table through fromTable, so the result does not depend on the machine; the last one
 * reads the real environment. An absolute variable wins, and otherwise a default below the home
 * folder is used, with the home itself falling back to the password database.
 */
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/core/XdgPaths.h"

using namespace farvox::core;
namespace fs = std::filesystem;

namespace {

// Stands in for getenv with a lookup in the table. A missing name gives nullopt while an empty
// value is passed on as an empty string, so tests can tell unset from empty.
XdgPaths fromTable(const std::map<std::string, std::string>& table) {
    return XdgPaths::fromEnvironment([&](const char* name) -> std::optional<std::string> {
        auto it = table.find(name);
        if (it == table.end()) {
            return std::nullopt;
        }
        return it->second;
    });
}

}  // namespace

// None of the folders lies below HOME, so a default used by mistake would show.
TEST(XdgPaths, UsesAbsoluteVariablesAsGiven) {
    const auto paths = fromTable({{"HOME", "/home/ana"},
                                  {"XDG_DATA_HOME", "/data/share"},
                                  {"XDG_CONFIG_HOME", "/data/config"},
                                  {"XDG_STATE_HOME", "/data/state"},
                                  {"XDG_CACHE_HOME", "/data/cache"},
                                  {"XDG_RUNTIME_DIR", "/run/user/1000"}});
    EXPECT_EQ(paths.home, fs::path("/home/ana"));
    EXPECT_EQ(paths.dataHome, fs::path("/data/share"));
    EXPECT_EQ(paths.configHome, fs::path("/data/config"));
    EXPECT_EQ(paths.stateHome, fs::path("/data/state"));
    EXPECT_EQ(paths.cacheHome, fs::path("/data/cache"));
    EXPECT_EQ(paths.runtimeDir, fs::path("/run/user/1000"));
}

TEST(XdgPaths, IgnoresUnsetEmptyAndRelativeVariables) {
    // Each row leaves the folders to their defaults in a different way.
    const std::map<std::string, std::string> rows[] = {
        {{"HOME", "/home/ana"}},
        {{"HOME", "/home/ana"},
         {"XDG_DATA_HOME", ""},
         {"XDG_CONFIG_HOME", ""},
         {"XDG_STATE_HOME", ""},
         {"XDG_CACHE_HOME", ""},
         {"XDG_RUNTIME_DIR", ""}},
        {{"HOME", "/home/ana"},
         {"XDG_DATA_HOME", "share"},
         {"XDG_CONFIG_HOME", "./config"},
         {"XDG_STATE_HOME", "~/.state"},
         {"XDG_CACHE_HOME", "../cache"},
         {"XDG_RUNTIME_DIR", "run/user/1000"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.size());
        const auto paths = fromTable(row);
        EXPECT_EQ(paths.home, fs::path("/home/ana"));
        EXPECT_EQ(paths.dataHome, fs::path("/home/ana/.local/share"));
        EXPECT_EQ(paths.configHome, fs::path("/home/ana/.config"));
        EXPECT_EQ(paths.stateHome, fs::path("/home/ana/.local/state"));
        EXPECT_EQ(paths.cacheHome, fs::path("/home/ana/.cache"));
        // The runtime folder has no default, so it stays empty while the others fall back to
        // places below the home.
        EXPECT_EQ(paths.runtimeDir, std::nullopt);
    }
}

TEST(XdgPaths, FallsBackToThePasswordDatabaseForTheHomeFolder) {
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    // The path is copied out at once because getpwuid returns static storage that a later call may
    // overwrite.
    const fs::path expected = entry->pw_dir;
    for (const auto& row :
         {std::map<std::string, std::string>{}, std::map<std::string, std::string>{{"HOME", ""}},
          std::map<std::string, std::string>{{"HOME", "relative/home"}}}) {
        const auto paths = fromTable(row);
        EXPECT_EQ(paths.home, expected);
        // The default config folder must follow the fallback home, not the unusable HOME value.
        EXPECT_EQ(paths.configHome, expected / ".config");
    }
}

TEST(XdgPaths, ReadsTheProcessEnvironment) {
    const char* home = std::getenv("HOME");
    const auto paths = XdgPaths::fromEnvironment();
    // With HOME unset, empty or relative the home comes from elsewhere, so it is compared only
    // when it is absolute.
    if (home != nullptr && home[0] == '/') {
        EXPECT_EQ(paths.home, fs::path(home));
    }
    // Holds whatever the real variables contain, since relative values are ignored in favour of
    // the defaults.
    EXPECT_TRUE(paths.dataHome.is_absolute());
    EXPECT_TRUE(paths.configHome.is_absolute());
}
