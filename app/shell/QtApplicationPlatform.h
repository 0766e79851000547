#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "app/shell/Platform.h"

namespace farvox::shell {

// The desktop through Qt: quit through the event loop, URLs through the desktop's handler (where
// none opens one, a message shows the address), files revealed through the file manager's D-Bus
// interface without waiting for it (when it fails to answer, their folder is opened), message
// boxes for alerts. Linux has no per-application Dock
// icon: the activation policy is kept and has no further effect.
class QtApplicationPlatform final : public ApplicationPlatform {
  public:
    // `text` gives the shown text of a string key in the user's language.
    explicit QtApplicationPlatform(std::function<std::string(const std::string& key)> text)
        : text_(std::move(text)) {}
    void terminate() override;
    void setActivationPolicy(bool regular) override { regular_ = regular; }
    bool activationPolicyIsRegular() const { return regular_; }
    void openURL(const std::string& url) override;
    void revealFile(const std::filesystem::path& file) override;
    void showAboutAlert(const std::string& title, const std::string& text,
                        const std::string& button) override;
    void showWindowNotice(QWidget* window, const std::string& title, const std::string& text,
                          const std::string& button) override;
    // Bluetooth: BlueZ answers on the system bus; input: a hidraw or evdev node is readable;
    // accessibility: the session's accessibility bus reports itself enabled.

  private:
    std::function<std::string(const std::string& key)> text_;
    bool regular_ = true;
};

}  // namespace farvox::shell
