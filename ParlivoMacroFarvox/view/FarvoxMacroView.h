#pragma once

#include <QIcon>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ParlivoMacroFarvox/MacroPageModel.h"
#include "ParlivoMacroFarvox/view/FarvoxShortcutCaptureMonitor.h"
#include "app/ui/FileDialogs.h"
#include "platform/core/Coalescer.h"
#include "platform/core/LivenessGuard.h"
#include "platform/core/Scheduler.h"
#include "platform/core/Signal.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QGridLayout;
class QBoxLayout;

namespace farvox::macrofarvox::view {

class FarvoxRemotePreview;
class MacroShortcutRecorder;

// The macro page: header with the unsaved marker and the Test, Undo and Save buttons; the left
// column with the binding card and the library; the editor with the name row, one card per step
// with its editor, and the add-step grid; the status line. It draws the page model and calls its
// operations, nothing more: every rule of the page lives in the model.
//
// The page redraws a main-queue turn after the model changed. A redraw rebuilds the library and
// the editor; the text field that had the keyboard gets it back with its cursor where it was.
// Showing the page tells the model it appeared, hiding it that it disappeared.
class FarvoxMacroView final : public QWidget {
  public:
    struct Environment {
        core::Scheduler& mainQueue;
        // The shortcut recorder's desktop (its main queue is this one); must outlive the page.
        MacroCaptureDesktop capture;
        // The open panel of "choose another application"; none: the button does nothing.
        ui::FileDialogs* fileDialogs = nullptr;
        // Where the open panel starts (the first folder of the desktop's applications).
        std::filesystem::path applicationFolder;
        // An application's icon by identifier; none or a null icon: no icon is drawn.
        std::function<QIcon(const std::string& identifier)> applicationIcon;
    };

    FarvoxMacroView(MacroPageModel& model, Environment environment, QWidget* parent = nullptr);
    ~FarvoxMacroView() override;

    MacroPageModel& model() { return model_; }
    // Draws the model's state now instead of a turn later.
    void redraw();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QString text(std::string_view key) const;
    QString format(std::string_view key, const std::vector<std::string>& arguments) const;

    // Frame.
    void buildFrame();
    void updateHeader();
    QWidget* buildLeftColumn();
    QWidget* buildBindingCard();
    QWidget* buildLibrary();
    QWidget* buildEditor();
    QWidget* buildOnboarding();
    QWidget* buildEditorColumn();
    QWidget* buildNameRow();

    // Steps.
    QWidget* buildStepCard(const macro::MacroStep& step, std::size_t index, std::size_t count);
    QWidget* buildAddStepSection();
    QWidget* buildStepEditor(const macro::MacroStep& step, std::size_t index);
    QWidget* buildApplicationPicker(const macro::MacroStep& step, std::size_t index);
    QWidget* buildURLEditor(const macro::MacroStep& step, std::size_t index);
    QWidget* buildWaitEditor(const macro::MacroStep& step, std::size_t index);
    QWidget* buildShortcutEditor(const macro::MacroStep& step, std::size_t index);
    QWidget* buildSystemShortcutEditor(const macro::MacroStep& step, std::size_t index);
    QWidget* buildNestedMacroEditor(const macro::MacroStep& step, std::size_t index);
    QWidget* buildFocusEditor(const macro::MacroStep& step, std::size_t index);
    QWidget* buildBuiltInActionGrid(const macro::MacroStep& step, std::size_t index);
    std::optional<std::string> chooseApplicationInPanel();

    MacroPageModel& model_;
    Environment environment_;
    core::Coalescer redraw_;
    core::Subscription modelChanges_;

    QLabel* title_ = nullptr;
    QLabel* unsavedMarker_ = nullptr;
    QPushButton* testButton_ = nullptr;
    QPushButton* undoButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QScrollArea* leftColumn_ = nullptr;
    QScrollArea* editorArea_ = nullptr;
    QWidget* statusDivider_ = nullptr;
    QLabel* statusLine_ = nullptr;
    // The recorder of the step that records, kept across redraws so that a redraw never
    // starts a second recording.
    std::unique_ptr<ui::ShortcutCaptureView> recorder_;
    std::optional<std::string> recorderStepID_;
    bool appeared_ = false;
    core::LivenessGuard liveness_;
};

// The desktop-file ID of a desktop entry file under an "applications" folder
// (".../applications/org.gnome.Foo.desktop" gives "org.gnome.Foo", a file in a subfolder
// "kde/bar.desktop" gives "kde-bar"); none for any other path.
std::optional<std::string> desktopFileIdentifier(const std::filesystem::path& path);

}  // namespace farvox::macrofarvox::view
