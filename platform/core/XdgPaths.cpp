/*
 * Resolves the user's base folders from an environment lookup. The home folder is settled first,
 * from HOME or else the password database, because the defaults of four other folders are built
 * below it. The runtime folder has no such default and stays empty when its variable is unusable.
 */
#include "platform/core/XdgPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace farvox::core {

namespace {

std::optional<std::filesystem::path> absoluteVariable(const XdgPaths::EnvironmentLookup& getenv,
                                                      const char* name) {
    auto value = getenv(name);
    if (!value || value->empty()) {
        return std::nullopt;
    }
    std::filesystem::path path(*value);
    if (!path.is_absolute()) {
        return std::nullopt;
    }
    return path;
}

std::filesystem::path homeFromPasswordDatabase() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    // ERANGE means the record did not fit, so the buffer doubles, say from 16384 to 32768 bytes,
    // and the call repeats. The strings of entry live in buffer, which must therefore outlive
    // every use of result.
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (result != nullptr && result->pw_dir != nullptr && result->pw_dir[0] == '/') {
        return result->pw_dir;
    }
    // No usable home at all: the root folder, where writes fail with a clear error.
    return "/";
}

}  // namespace

XdgPaths XdgPaths::fromEnvironment() {
    return fromEnvironment([](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    });
}

XdgPaths XdgPaths::fromEnvironment(const EnvironmentLookup& getenv) {
    XdgPaths paths;
    paths.home = absoluteVariable(getenv, "HOME").value_or(std::filesystem::path{});
    if (paths.home.empty()) {
        paths.home = homeFromPasswordDatabase();
    }
    // Reads paths.home by reference, so it may run only after the home folder is set. With
    // HOME=/home/u and a relative XDG_CACHE_HOME=cache, the result is /home/u/.cache.
    auto folder = [&](const char* variable, const std::filesystem::path& fallback) {
        return absoluteVariable(getenv, variable).value_or(paths.home / fallback);
    };
    paths.dataHome = folder("XDG_DATA_HOME", ".local/share");
    paths.configHome = folder("XDG_CONFIG_HOME", ".config");
    paths.stateHome = folder("XDG_STATE_HOME", ".local/state");
    paths.cacheHome = folder("XDG_CACHE_HOME", ".cache");
    paths.runtimeDir = absoluteVariable(getenv, "XDG_RUNTIME_DIR");
    return paths;
}

}  // namespace farvox::core
