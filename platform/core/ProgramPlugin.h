#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace farvox::core {

// The program's own plugins: shared libraries beside the program (<prefix>/lib/farvox, and the
// build tree laid out the same way) that hold what only some uses need, together with the heavy
// libraries those uses pull in (FFmpeg for the recordings). They are mapped only once something
// needs them, so the resting program does not carry them. A plugin is opened at most once and
// stays open until the program ends; only the plugins folder beside the program's own file is
// searched, never a path from the environment.
class PluginError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Where the plugin `file` of the program at `program` lies: <program's folder>/../lib/farvox/.
std::filesystem::path pluginBesideProgram(const std::filesystem::path& program,
                                          std::string_view file);

// The address of `symbol` in the plugin at `path`, opened on the first call (every symbol bound
// at once) and kept open. Throws PluginError with the loader's reason when the plugin cannot be
// opened or lacks the symbol; a later call tries again. Safe on any thread.
void* pluginSymbol(const std::filesystem::path& path, const char* symbol);

// pluginSymbol() of the plugin `file` beside the running program (/proc/self/exe).
void* programPluginSymbol(std::string_view file, const char* symbol);

}  // namespace farvox::core
