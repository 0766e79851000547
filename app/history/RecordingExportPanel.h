#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace farvox::history {

// Asks the user where a copy of a recording goes. Main queue only.
class RecordingExportPanel {
  public:
    using Completion = std::function<void(std::optional<std::filesystem::path>)>;

    virtual ~RecordingExportPanel() = default;

    // Offers a save panel proposing `proposedFileName`, with ".m4a" files the only kind, and
    // returns at once. `completion` follows exactly once, later, on the main queue: with the
    // chosen place, or none when the user cancelled.
    virtual void chooseDestination(const std::string& proposedFileName, Completion completion) = 0;
};

}  // namespace farvox::history
