/*
 * Keeps one tray icon and its context menu: install creates the icon, setToolTip and setIcon do
 * nothing before that, and setMenu retitles or replaces the menu.
 */
#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/Platform.h"

namespace farvox::shell {

// The tray icon. Without a tray (isSystemTrayAvailable false) nothing is shown.
class QtStatusItem final : public QObject, public StatusItemHost {
    Q_OBJECT
  public:
    void install(const std::string& toolTip, const StatusIconState& icon,
                 std::function<void(bool)> onActivate) override;
    void setToolTip(const std::string& toolTip) override;
    void setIcon(const StatusIconState& icon) override;
    void setMenu(const std::vector<MenuRow>& rows,
                 std::function<void(const MenuRow&)> onCommand) override;
    void popUpMenu() override;
    QMenu* menu() const { return menu_.get(); }

  private:
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<QMenu> menu_;
    // The rows `menu_` shows now; setMenu compares new rows with them to choose between changing
    // texts in place and rebuilding.
    std::vector<MenuRow> rows_;
};

}  // namespace farvox::shell
