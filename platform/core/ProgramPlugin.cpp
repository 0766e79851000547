/*
 * Turns a plugin file name and a symbol name into an address: the running program's path gives the
 * plugin's path, and a process-wide table under one mutex keeps the handles that opened. A failure
 * at either step surfaces as PluginError.
 */
#include "platform/core/ProgramPlugin.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace farvox::core {

namespace fs = std::filesystem;

// For /opt/x/bin/app and p.so the result is /opt/x/lib/farvox/p.so; the ".." is folded in the text
// alone, without reading the disk.
fs::path pluginBesideProgram(const fs::path& program, std::string_view file) {
    return (program.parent_path() / ".." / "lib" / "farvox" / file).lexically_normal();
}

void* pluginSymbol(const fs::path& path, const char* symbol) {
    static std::mutex mutex;
    static std::map<fs::path, void*> opened;
    std::lock_guard lock(mutex);
    // A failed open leaves a null entry behind, which is what makes a later call try again.
    void*& handle = opened[path];
    if (handle == nullptr) {
        dlerror();
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* reason = dlerror();
            throw PluginError("cannot open " + path.string() + ": " +
                              (reason != nullptr ? reason : "unknown reason"));
        }
    }
    dlerror();
    void* address = dlsym(handle, symbol);
    if (const char* reason = dlerror(); reason != nullptr || address == nullptr) {
        throw PluginError(path.string() + " has no " + symbol +
                          (reason != nullptr ? std::string(": ") + reason : std::string()));
    }
    return address;
}

void* programPluginSymbol(std::string_view file, const char* symbol) {
    std::error_code error;
    const auto program = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        throw PluginError("the program's own file is unknown: " + error.message());
    }
    return pluginSymbol(pluginBesideProgram(program, file), symbol);
}

}  // namespace farvox::core
