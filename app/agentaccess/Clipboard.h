#pragma once

#include <string>

namespace farvox::agentaccess {

// The desktop's clipboard as the agent-access model writes it.
class Clipboard {
  public:
    virtual ~Clipboard() = default;
    // Clears the clipboard, then puts `text` on it as plain text.
    virtual void writeText(const std::string& text) = 0;
};

// The clipboard of the running application (QClipboard).
class QtClipboard final : public Clipboard {
  public:
    void writeText(const std::string& text) override;
};

}  // namespace farvox::agentaccess
