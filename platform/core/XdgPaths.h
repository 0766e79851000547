#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace farvox::core {

// The user's base folders after the XDG rules: a variable that is unset, empty or not an
// absolute path is ignored and the default below the home folder is used instead.
struct XdgPaths {
    std::filesystem::path home;                       // $HOME, else the password database
    std::filesystem::path dataHome;                   // $XDG_DATA_HOME, default ~/.local/share
    std::filesystem::path configHome;                 // $XDG_CONFIG_HOME, default ~/.config
    std::filesystem::path stateHome;                  // $XDG_STATE_HOME, default ~/.local/state
    std::filesystem::path cacheHome;                  // $XDG_CACHE_HOME, default ~/.cache
    std::optional<std::filesystem::path> runtimeDir;  // $XDG_RUNTIME_DIR, no default

    using EnvironmentLookup = std::function<std::optional<std::string>(const char*)>;

    // From the process environment.
    static XdgPaths fromEnvironment();
    // From the given lookup (tests pass a table).
    static XdgPaths fromEnvironment(const EnvironmentLookup& getenv);

    friend bool operator==(const XdgPaths&, const XdgPaths&) = default;
};

}  // namespace farvox::core
