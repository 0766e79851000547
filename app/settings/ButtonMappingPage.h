#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/foundation/ButtonTexts.h"
#include "app/settings/RemoteDeviceCards.h"
#include "app/settings/RemoteMappingCanvas.h"
#include "app/settings/SettingsController.h"
#include "app/settings/SettingsPage.h"
#include "platform/core/Scheduler.h"
#include "platform/core/Signal.h"

namespace farvox::settings {

class RemoteDeviceList;

// Makes the action editor of one button and press kind, which the page shows below the picture
// while that press is edited; a new editor for every new press. None: the button action editor.
using ButtonActionEditorFactory = std::function<std::unique_ptr<SettingsPage>(
    SettingsController& controller, const ShortcutEditingTarget& target)>;

// The header of the mapping page: the wide row while it fits the width, else the compact one.
class FirstFittingHeader final : public QWidget {
    Q_OBJECT
  public:
    FirstFittingHeader(QWidget* wide, QWidget* compact, QWidget* parent = nullptr);
    // The layout shown now.
    QWidget* shown() const { return wide_->isHidden() ? compact_ : wide_; }
    QWidget* wide() const { return wide_; }
    QWidget* compact() const { return compact_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void choose(int width);
    QWidget* wide_;
    QWidget* compact_;
};

// The button mapping page: the mapping switch and the connected remotes in the header; the
// picture of the remote, the action editor of the press being edited and the options in the
// scrolling part. The selection follows the buttons held on the remote unless it is locked; a
// press cell opens its editor, and the page scrolls to it one main-queue turn later (eased over
// 0.25 s, at once in screenshot mode). Everything is drawn from the controller's state, the
// settings and the model. A press opened from this page takes the focus into its editor (its
// chosen action); Esc there closes the editor and gives the focus back to the press.
class ButtonMappingPage final : public SettingsPage {
    Q_OBJECT
  public:
    struct Parts {
        // Where the scroll to the editor waits its turn.
        core::Scheduler& mainQueue;
        // The action editor; none: the button action editor.
        ButtonActionEditorFactory makeActionEditor;
    };

    ButtonMappingPage(SettingsController& controller, Parts parts, QWidget* parent = nullptr);
    // Over the given photo, or none (tests).
    ButtonMappingPage(SettingsController& controller, Parts parts, std::optional<QImage> photo,
                      QWidget* parent);
    ~ButtonMappingPage() override;

    void retranslate() override;
    void refresh() override;

    RemoteMappingCanvas* canvas() const { return canvas_; }
    QScrollArea* scrollArea() const { return scroll_; }
    FirstFittingHeader* header() const { return header_; }
    // The switch of the header layout shown now.
    QCheckBox* mappingSwitch() const;
    // The editor block (hidden while nothing is edited), its parts and the editor in it.
    QWidget* editorBlock() const { return editorBlock_; }
    QCheckBox* disableSwitch() const { return disableSwitch_; }
    QPushButton* closeButton() const { return closeButton_; }
    SettingsPage* actionEditor() const { return editor_; }
    QCheckBox* selectionLockSwitch() const { return lockSwitch_; }
    // The voice key picker's options, in the modes' order.
    const std::vector<QPushButton*>& voiceKeyOptions() const { return voiceKeyOptions_; }
    QCheckBox* fnTapSwitch() const { return fnTapSwitch_; }
    QWidget* fnTapBlock() const { return fnTapBlock_; }
    QWidget* unverifiedNotice() const { return unverified_; }
    QLabel* monitorStatus() const { return monitorStatus_; }
    QPushButton* restoreDefaultsButton() const { return restoreDefaults_; }
    // The permission prompt while it shows.
    QMessageBox* permissionPrompt() const { return permissionPrompt_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QWidget* makeHeaderLayout(bool wide);
    QWidget* makeEditorBlock();
    QWidget* makeOptions();
    void refreshCanvas();
    void refreshHeader();
    void refreshEditor();
    // Takes the editor out; it goes at the next turn of the event loop.
    void dropEditor();
    void refreshOptions();
    void syncPermissionPrompt();
    void scrollToEditor(bool animated, bool toShortcutRecorder);

    SettingsController& controller_;
    Parts parts_;
    FirstFittingHeader* header_ = nullptr;
    std::vector<QCheckBox*> mappingSwitches_;
    std::vector<QLabel*> titles_;
    std::vector<RemoteDeviceList*> remoteLists_;
    std::optional<std::vector<RemoteDeviceCard>> shownCards_;
    QScrollArea* scroll_ = nullptr;
    RemoteMappingCanvas* canvas_ = nullptr;

    QWidget* editorBlock_ = nullptr;
    QLabel* editorTitle_ = nullptr;
    QLabel* editorTrigger_ = nullptr;
    QCheckBox* disableSwitch_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    QWidget* editorHost_ = nullptr;
    SettingsPage* editor_ = nullptr;
    // The press whose editor shows ("menu-longPress"), none while nothing is edited.
    std::optional<std::string> editingKey_;
    bool droppingEditor_ = false;

    QLabel* monitorStatus_ = nullptr;
    QCheckBox* lockSwitch_ = nullptr;
    QLabel* lockHint_ = nullptr;
    QWidget* lockBlock_ = nullptr;
    QLabel* voiceKeyTitle_ = nullptr;
    QWidget* voiceKeyBlock_ = nullptr;
    std::vector<QPushButton*> voiceKeyOptions_;
    QLabel* voiceKeyHelp_ = nullptr;
    QWidget* unverified_ = nullptr;
    QLabel* unverifiedTitle_ = nullptr;
    QLabel* unverifiedDetail_ = nullptr;
    QWidget* fnTapBlock_ = nullptr;
    QCheckBox* fnTapSwitch_ = nullptr;
    QLabel* fnTapHint_ = nullptr;
    QPushButton* restoreDefaults_ = nullptr;

    QPointer<QMessageBox> permissionPrompt_;
    std::vector<core::Subscription> subscriptions_;
};

}  // namespace farvox::settings
