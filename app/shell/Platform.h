#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/shell/MenuModel.h"
#include "app/shell/ShellTypes.h"
#include "app/voice/SystemAudioLifecycle.h"

class QWidget;

namespace farvox::shell {

// What the shell asks of the desktop around it.
class ApplicationPlatform {
  public:
    virtual ~ApplicationPlatform() = default;
    // Ends the main loop through the orderly quit.
    virtual void terminate() = 0;
    // true: the application shows in the task switcher; false: only in the tray.
    virtual void setActivationPolicy(bool regular) = 0;
    virtual void openURL(const std::string& url) = 0;
    virtual void revealFile(const std::filesystem::path& file) = 0;
    virtual void showAboutAlert(const std::string& title, const std::string& text,
                                const std::string& button) = 0;
    // A notice attached to `window` (window-modal).
    virtual void showWindowNotice(QWidget* window, const std::string& title,
                                  const std::string& text, const std::string& button) = 0;
};

// The status item: an icon in the tray with a menu for right clicks.
class StatusItemHost {
  public:
    virtual ~StatusItemHost() = default;
    // `onActivate(true)` for a context (right) click, `onActivate(false)` for a left click.
    virtual void install(const std::string& toolTip, const StatusIconState& icon,
                         std::function<void(bool contextClick)> onActivate) = 0;
    virtual void setToolTip(const std::string& toolTip) = 0;
    virtual void setIcon(const StatusIconState& icon) = 0;
    virtual void setMenu(const std::vector<MenuRow>& rows,
                         std::function<void(const MenuRow&)> onCommand) = 0;
    // Shows the current menu (after a context click).
    virtual void popUpMenu() = 0;
};

// Sleep, wake and session events of the desktop session.
class SystemLifecycleSource {
  public:
    virtual ~SystemLifecycleSource() = default;
    virtual void start(std::function<void(voice::SystemAudioLifecycleEvent)> handler) = 0;
    virtual void stop() = 0;
};

// SIGTERM and SIGINT turned into a call on the main thread.
class TerminationSignalSource {
  public:
    virtual ~TerminationSignalSource() = default;
    virtual void install(std::function<void()> onSignal) = 0;
    virtual void cancel() = 0;
};

}  // namespace farvox::shell
