#pragma once

#include <map>

#include "app/model/ApprovalDialogs.h"

class QDialog;

namespace farvox::model {

// The approval dialogs as Qt Widgets windows: modal to the application, raised in front, and
// open without a nested event loop, so the main queue keeps running. Lives on the main thread.
class QtApprovalDialogs final : public ApprovalDialogs {
  public:
    QtApprovalDialogs() = default;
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

    std::map<DialogId, Open> open_;
    DialogId lastDialog_ = 0;
};

}  // namespace farvox::model
