#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace farvox::ui {

// What a file panel shows and accepts.
struct FileDialogRequest {
    std::string title;
    // The text of the accepting button.
    std::string prompt;
    // The file name offered in a save panel.
    std::string proposedName;
    // Name patterns of the files offered ("*.json"); empty: every file.
    std::vector<std::string> namePatterns;
    // Where the panel starts; empty: where it was last.
    std::filesystem::path directory;
};

// The modal file panels of the pages. Each returns the chosen file, or none when the user
// cancelled. Main thread.
class FileDialogs {
  public:
    virtual ~FileDialogs() = default;
    // A save panel; folders may be created in it; an existing file is replaced after a question.
    virtual std::optional<std::filesystem::path> chooseSaveFile(
        const FileDialogRequest& request) = 0;
    // An open panel for one existing file (no folders).
    virtual std::optional<std::filesystem::path> chooseOpenFile(
        const FileDialogRequest& request) = 0;
};

// The panels as Qt's own (non-native) file dialogs, window-modal over `parent`; without one, a
// dialog of the window that shows (dialogOwner).
class QtFileDialogs final : public FileDialogs {
  public:
    explicit QtFileDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }
    std::optional<std::filesystem::path> chooseSaveFile(const FileDialogRequest& request) override;
    std::optional<std::filesystem::path> chooseOpenFile(const FileDialogRequest& request) override;

  private:
    QWidget* parent_;
};

}  // namespace farvox::ui
