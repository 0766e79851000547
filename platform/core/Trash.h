#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/core/Clock.h"
#include "platform/core/XdgPaths.h"

namespace farvox::core {

// The user's freedesktop Trash: items move to files/<name> and info/<name>.trashinfo records
// where they came from and when, so that file managers can show and restore them.
class FreedesktopTrash {
  public:
    explicit FreedesktopTrash(std::filesystem::path trashFolder);

    // The home trash: $XDG_DATA_HOME/Trash.
    static FreedesktopTrash forUser(const XdgPaths& paths);

    const std::filesystem::path& folder() const { return folder_; }

    // Moves the item (a file, a folder or a symbolic link, which is moved itself) into the
    // trash and returns its new location. A name already taken in the trash gets " 2", " 3"...
    // before its extension. On failure the item stays where it was, no trash entry is left and
    // FileError is thrown (an item on another filesystem gives Kind::io with EXDEV).
    std::filesystem::path moveToTrash(const std::filesystem::path& item, WallTime deletionDate);

    // The .trashinfo text for an item at the absolute path, deleted at the given time (written
    // in local time, as the format asks).
    static std::string trashInfo(const std::filesystem::path& absolutePath, WallTime deletionDate);

  private:
    std::filesystem::path folder_;
};

}  // namespace farvox::core
