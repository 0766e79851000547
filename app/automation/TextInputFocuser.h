#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/automation/ApplicationFocusRequestGate.h"
#include "app/foundation/CustomApplicationProfile.h"

namespace farvox::automation {

// What opening and focusing applications needs of the accessibility side: whether the desktop
// lets us read and drive other applications, and the ways of putting the focus into a text
// input. isTrusted may be asked from any thread; the rest is called on the focus queue only.
class TextInputFocuser {
  public:
    virtual ~TextInputFocuser() = default;

    // Accessibility is on and synthetic input is available.
    virtual bool isTrusted() = 0;
    // Focuses the best text input of the process's focused window; true when one took the focus.
    // `logScan` writes the scan's summary line.
    virtual bool focusBestTextInput(std::int32_t processId, bool logScan) = 0;
    // Asks the application to expose its full accessibility tree; the answer is not needed.
    virtual void enableEnhancedAccessibility(std::int32_t processId,
                                             const std::string& bundleIdentifier, int attempt) = 0;
    // Focuses the recorded element again; true when it took the focus.
    virtual bool focusRecordedTarget(const foundation::AccessibilityFocusTarget& target,
                                     std::int32_t processId) = 0;
    // Clicks into the message area of WeChat's main window; true when the click was posted.
    virtual bool clickWeChatWindow(std::int32_t processId) = 0;
};

// The first attempt of a chain that focuses the cmux terminal's input, with everything the chain
// carries from attempt to attempt. The chain queues its own further attempts on the focus queue
// and tests `gate` at each step. `completion` may be called from the focus queue: it already goes
// to the main queue and drops the result when a newer request of the gate exists.
struct CmuxFocusRequest {
    ApplicationFocusRequestGate* gate = nullptr;
    std::int64_t requestId = 0;
    int attempt = 0;
    std::int32_t processId = 0;
    int maximumAttempts = 0;
    std::string application;  // the desktop ID of the installed cmux entry
    int applicationIndex = 0;
    std::function<void(bool)> completion;  // may be empty
};

// Runs one attempt of the cmux focus chain; called on the focus queue.
class CmuxInputFocuser {
  public:
    virtual ~CmuxInputFocuser() = default;
    virtual void focusCmuxInput(CmuxFocusRequest request) = 0;
};

}  // namespace farvox::automation
