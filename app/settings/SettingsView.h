#pragma once

#include <QAbstractButton>
#include <QStackedWidget>
#include <QWidget>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "app/foundation/LocalizationStore.h"
#include "app/settings/SettingsController.h"
#include "app/settings/SettingsPage.h"
#include "platform/core/Coalescer.h"
#include "platform/core/Scheduler.h"
#include "platform/core/Signal.h"

namespace farvox::settings {

// A row of the sidebar: a symbol above a title; the whole row is the button.
class SidebarRow final : public QAbstractButton {
    Q_OBJECT
  public:
    explicit SidebarRow(QWidget* parent = nullptr);
    void setSymbol(const QString& symbol);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    const QString& symbol() const { return symbol_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

  private:
    QString symbol_;
    bool selected_ = false;
};

// The settings window's content: the sidebar of the eight sections with the share entry at its
// foot, a one-pixel separator, and the selected section's page. Each page is made by the page
// factory when its section is first shown, and kept. The view draws from the controller's state
// and redraws (coalesced on the main queue) whenever the state or a store changes.
//
// For the keyboard and assistive technologies: the window's accessible name names the page it
// shows ("Buttons – Farvox"; its title stays the program's name); a page that comes to show while
// the view shows takes the focus to its first control, as does the view that comes to show with the
// focus nowhere; a redraw or a new language leaves the focus on the control it was on.
class SettingsView final : public QWidget {
    Q_OBJECT
  public:
    // The main window gives 980 × 732 as the minimum size, the screenshot renderer none.
    SettingsView(SettingsController& controller, SettingsPageFactory& pages,
                 core::Scheduler& mainQueue, QSize minimumContentSize, QWidget* parent = nullptr);
    ~SettingsView() override;

    SettingsController& controller() { return controller_; }
    SettingsSection selectedSection() const { return controller_.state().selectedSection; }
    // As a click on the section's sidebar row.
    void select(SettingsSection section) { controller_.selectSection(section); }
    // The sidebar rows in their order.
    const std::vector<SidebarRow*>& sidebarRows() const { return rows_; }
    QAbstractButton* shareEntry() const { return shareEntry_; }
    // The page shown now.
    SettingsPage* currentPage() const;
    // Writes every text in the current language (nothing when they are written in it already).
    void retranslate();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void redraw();
    void nameWindow();

    SettingsController& controller_;
    SettingsPageFactory& pages_;
    const foundation::LocalizationStore& localization_;
    std::vector<SidebarRow*> rows_;
    SidebarRow* shareEntry_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    std::map<SettingsSection, SettingsPage*> made_;
    // The language the texts were last written in.
    std::optional<std::pair<foundation::AppLanguage, std::string>> shown_;
    // While the arrows walk the sidebar's rows.
    bool walkingRows_ = false;
    core::Coalescer redraw_;
    std::vector<core::Subscription> subscriptions_;
};

}  // namespace farvox::settings
