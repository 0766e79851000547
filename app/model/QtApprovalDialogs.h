#pragma once

#include <functional>
#include <map>

#include "app/model/ApprovalDialogs.h"

class QDialog;
class QWidget;

namespace farvox::model {

// The approval dialogs as Qt Widgets windows: modal to the application, raised in front, and
// open without a nested event loop, so the main queue keeps running. Each is as large as its
// content and no larger, and a dialog of the window it belongs to where the program shows one:
// a tiling compositor floats it either way instead of giving it half the screen. Lives on the
// main thread.
class QtApprovalDialogs final : public ApprovalDialogs {
  public:
    // Called with each dialog before it shows: makes it a dialog of the window it belongs to.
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
