#pragma once

#include <functional>
#include <map>

#include "app/model/ApprovalDialogs.h"

class QDialog;
class QWidget;

namespace farvox::model {

// The approval dialogs as Qt Widgets windows: modal to the application, raised in front, and
// open without a nested event loop, so the main queue keeps running. Each has its content's fixed
// size and is a dialog of the program's window where one shows, so a tiling compositor floats it
// instead of giving it half the screen. Main thread only.
class QtApprovalDialogs final : public ApprovalDialogs {
  public:
    // Called with each dialog before it shows.
    using Attach = std::function<void(QWidget& dialog)>;

    explicit QtApprovalDialogs(Attach attach = {}) : attach_(std::move(attach)) {}
    // Closes what is still open without answering.
    ~QtApprovalDialogs() override;
    QtApprovalDialogs(const QtApprovalDialogs&) = delete;
    QtApprovalDialogs& operator=(const QtApprovalDialogs&) = delete;

    DialogId present(const ApprovalDialogContent& content, Answer answer) override;
    void dismiss(DialogId dialog) override;

    // The open dialog's window, or null.
    QDialog* window(DialogId dialog) const;

  private:
    struct Open {
        QDialog* window = nullptr;
        Answer answer;
    };
    enum class Disposal { now, later };
    void finish(DialogId dialog, std::optional<int> button, Disposal disposal);

    Attach attach_;
    std::map<DialogId, Open> open_;
    DialogId lastDialog_ = 0;
};

}  // namespace farvox::model
