#pragma once

#include <filesystem>
#include <string>

#include "app/shell/Platform.h"

namespace farvox::shell {

// The desktop through Qt: quit through the event loop, URLs through the desktop's handler, files
// revealed through the file manager's D-Bus interface without waiting for it (when it fails to
// answer, their folder is opened), message boxes for alerts. Linux has no per-application Dock
// icon: the activation policy is kept and has no further effect.
class QtApplicationPlatform final : public ApplicationPlatform {
  public:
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
    bool regular_ = true;
};

}  // namespace farvox::shell
