#pragma once

#include <optional>
#include <string>
#include <vector>

namespace farvox::ui {

// The desktop's clipboard as the settings pages write it.
class Pasteboard {
  public:
    virtual ~Pasteboard() = default;
    // Clears the clipboard, then puts `text` on it as plain text; whether the text is there now.
    virtual bool writeString(const std::string& text) = 0;
};

// The clipboard of the running application (QClipboard); the text is read back to tell success.
class QtPasteboard final : public Pasteboard {
  public:
    bool writeString(const std::string& text) override;
};

// A clipboard in memory; with `failsWrites` each write clears it and reports failure.
class FakePasteboard final : public Pasteboard {
  public:
    bool writeString(const std::string& text) override {
        contents.reset();
        if (failsWrites) {
            return false;
        }
        contents = text;
        writes.push_back(text);
        return true;
    }

    bool failsWrites = false;
    std::optional<std::string> contents;
    std::vector<std::string> writes;
};

}  // namespace farvox::ui
