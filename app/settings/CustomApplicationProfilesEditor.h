#pragma once

#include <QWidget>
#include <optional>

#include "app/settings/SettingsController.h"

class QVBoxLayout;

namespace farvox::ui {
class ShortcutCaptureView;
}  // namespace farvox::ui

namespace farvox::settings {

// The custom application section of the action editor, for one button and press kind: a tile
// per stored profile and the add tile (a desktop entry of the application folders), then for
// the bound profile its focus strategy, the focus shortcut (recorded through the kit's capture
// view), the learning of its text input and the test. Draws from the controller's state and the
// settings; its host calls refresh() after a change. The capture view lives on across redraws
// while its recording runs.
//
// Widgets are named for tests: "profile.<UUID>", "addApplication", "strategy.<raw value>",
// "recordFocusShortcut", "clearFocusShortcut", "cancelRecordingButton", "captureFeedback",
// "learnTarget", "learningState", "testApplication", "notConfigured".
class CustomApplicationProfilesEditor final : public QWidget {
    Q_OBJECT
  public:
    CustomApplicationProfilesEditor(SettingsController& controller, ShortcutEditingTarget pair,
                                    QWidget* parent = nullptr);

    void refresh();
    // The recorder of the bound profile's focus shortcut while a recording runs, else none.
    ui::ShortcutCaptureView* captureView() const { return captureView_; }

  private:
    QWidget* makeTiles(const CustomApplicationEditorContent& content);
    QWidget* makeBoundProfile(const CustomApplicationEditorContent& content);
    QWidget* makeFocusShortcutBlock(const CustomApplicationEditorContent& content);
    QWidget* makeLearningBlock(const CustomApplicationEditorContent& content);
    void updateCapture(const CustomApplicationEditorContent& content);

    SettingsController& controller_;
    ShortcutEditingTarget pair_;
    QVBoxLayout* column_ = nullptr;
    QWidget* body_ = nullptr;
    // The capture view and the profile it records for.
    ui::ShortcutCaptureView* captureView_ = nullptr;
    std::optional<core::Uuid> capturing_;
    QWidget* captureHost_ = nullptr;
};

}  // namespace farvox::settings
