#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace farvox::model {

// What an approval dialog shows: the question, its explanation, the comparison code and the
// buttons, first to last.
struct ApprovalDialogContent {
    std::string messageText;
    std::string informativeText;
    // The pairing code's characters joined by single spaces.
    std::string codeText;
    // What assistive technologies read for the code.
    std::string codeAccessibilityLabel;
    // The code label's width in points (its height is 44).
    int codeWidth = 304;
    std::vector<std::string> buttons;
    friend bool operator==(const ApprovalDialogContent&, const ApprovalDialogContent&) = default;
};

// Where the model asks the user to let a phone, a watch or a web page in. A dialog stays open,
// in front of the other applications, while the main queue goes on running.
class ApprovalDialogs {
  public:
    using DialogId = std::uint64_t;
    // The index of the chosen button, or none when the dialog was closed in another way.
    using Answer = std::function<void(std::optional<int> button)>;

    virtual ~ApprovalDialogs() = default;
    // Shows the dialog; `answer` is called once, on the main thread, never inside this call.
    virtual DialogId present(const ApprovalDialogContent& content, Answer answer) = 0;
    // Closes the dialog; an answer not yet given becomes none. Unknown identities do nothing.
    virtual void dismiss(DialogId dialog) = 0;
};

}  // namespace farvox::model
