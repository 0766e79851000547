#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "app/foundation/AppLogger.h"
#include "platform/core/Signal.h"

namespace farvox::foundation {

// Whether the application starts at login, as the settings show it.
enum class LoginItemRegistrationStatus { notRegistered, enabled, requiresApproval };

// What the platform reports; notFound (and anything unknown) shows as notRegistered.
enum class LoginItemPlatformStatus { notRegistered, enabled, requiresApproval, notFound };

LoginItemRegistrationStatus toRegistrationStatus(LoginItemPlatformStatus status);

// The platform's login-item registration. register/unregister throw on failure.
class LoginItemControlling {
  public:
    virtual ~LoginItemControlling() = default;
    virtual LoginItemPlatformStatus status() const = 0;
    virtual void registerLoginItem() = 0;
    virtual void unregisterLoginItem() = 0;
};

// The login item as an XDG autostart entry: "<autostart folder>/com.quobel.Farvox.desktop",
// written atomically with mode 0644 (a desktop entry holds nothing secret and desktop sessions
// read it as the user). The entry counts as enabled while it exists and neither says
// Hidden=true nor X-GNOME-Autostart-enabled=false. requiresApproval never occurs here.
class XdgAutostartLoginItemController final : public LoginItemControlling {
  public:
    static constexpr std::string_view kDesktopFileName = "com.quobel.Farvox.desktop";

    XdgAutostartLoginItemController(std::filesystem::path autostartFolder,
                                    std::filesystem::path executable);
    // $XDG_CONFIG_HOME/autostart and this program's own executable.
    static XdgAutostartLoginItemController forUser();

    std::filesystem::path desktopFilePath() const { return folder_ / kDesktopFileName; }

    LoginItemPlatformStatus status() const override;
    // Throws core::FileError, std::filesystem::filesystem_error or std::invalid_argument (an
    // executable path a desktop entry cannot hold, such as one with a line break).
    void registerLoginItem() override;
    void unregisterLoginItem() override;

    // The entry that starts `executable`; its Exec value quotes the path as the desktop-entry
    // format asks. Throws std::invalid_argument for a path with control characters.
    static std::string desktopEntry(const std::filesystem::path& executable);

  private:
    std::filesystem::path folder_;
    std::filesystem::path executable_;
};

// The launch-at-login switch of the settings: mirrors the platform's state, changes it on
// request, checks the outcome and tells the page when the request did not take. Main thread.
class LoginItemService {
  public:
    LoginItemService(LoginItemControlling& controller, core::Logger& logger);

    LoginItemRegistrationStatus status() const { return status_; }
    bool didFailToUpdate() const { return didFailToUpdate_; }

    // Reads the platform's status; with `clearFailure` also clears didFailToUpdate.
    void refreshStatus(bool clearFailure);
    // Asks for the login item on or off (enabled and requiresApproval count as on). Never
    // throws; the outcome shows in status(), didFailToUpdate() and the runtime log.
    void setEnabled(bool enabled);

    // After any change of status() or didFailToUpdate().
    core::Signal<> changed;

  private:
    static bool isOn(LoginItemRegistrationStatus status) {
        return status != LoginItemRegistrationStatus::notRegistered;
    }
    void update(LoginItemRegistrationStatus status, bool didFail);

    LoginItemControlling& controller_;
    core::Logger& logger_;
    LoginItemRegistrationStatus status_;
    bool didFailToUpdate_ = false;
};

}  // namespace farvox::foundation
