#pragma once

#include <functional>
#include <string>

class QWidget;

namespace farvox::history::view {

// The texts of one deletion's confirmation.
struct DeletionAlert {
    std::string title;
    std::string message;
    std::string deleteButton;
    std::string cancelButton;
    friend bool operator==(const DeletionAlert&, const DeletionAlert&) = default;
};

// Asks the user to confirm a deletion. `answer` follows exactly once, later, with true when the
// user chose to delete; nothing is deleted on false.
class DeletionConfirmation {
  public:
    virtual ~DeletionConfirmation() = default;
    virtual void confirm(QWidget* parent, const DeletionAlert& alert,
                         std::function<void(bool)> answer) = 0;
};

// A window-modal message box over `parent`, with the delete button as its destructive choice.
class MessageBoxDeletionConfirmation final : public DeletionConfirmation {
  public:
    void confirm(QWidget* parent, const DeletionAlert& alert,
                 std::function<void(bool)> answer) override;
};

}  // namespace farvox::history::view
