#include "app/shell/ShellMacroFeature.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include "app/shell/InertDesktop.h"
#include "macro-platform/MacroPaths.h"
#include "platform/core/XdgPaths.h"

namespace farvox::shell {
namespace {

// Opens a macro's link with the desktop's handler on the main thread; accepted means a handler
// took it.
class DesktopURLOpener final : public macrofarvox::FarvoxURLOpening {
  public:
    explicit DesktopURLOpener(core::Scheduler& mainQueue) : mainQueue_(mainQueue) {}
    // The link and the completion are copied or moved into the posted task, because the caller's
    // may be gone when it runs. The completion is called from that task, on the main queue, and
    // may be empty.
    void open(const std::string& url, std::function<void(bool accepted)> completion) override {
        mainQueue_.post([url, completion = std::move(completion)] {
            const bool accepted = QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
            if (completion) {
                completion(accepted);
            }
        });
    }

  private:
    core::Scheduler& mainQueue_;
};

}  // namespace

// Only the library and private folders are derived here; the controller receives the root itself.
// The focus controller stays null when the desktop offers no accessibility, and the body relies on
// that to choose the executor.
ShellMacroFeature::ShellMacroFeature(Desktop desktop, const std::filesystem::path& root,
                                     std::string localeIdentifier)
    : library_(std::make_shared<macro::MacroLibraryStore>(root / "library", desktop.clock)),
      profiles_(std::make_shared<macro::LocalAutomationProfileStore>(root / "private")),
      shortcuts_(std::make_shared<macro::MacOSShortcutsClient>()),
      focus_(desktop.accessibility
                 ? std::make_shared<macro::AccessibilityFocusController>(
                       *desktop.accessibility, desktop.applications, desktop.windows, desktop.clock)
                 : nullptr),
      urlOpener_(std::make_unique<DesktopURLOpener>(desktop.mainQueue)),
      workQueue_(std::make_unique<core::SerialQueue>("Farvox.macros.storage", desktop.clock)),
      shortcutsQueue_(
          std::make_unique<core::SerialQueue>("Farvox.macros.shortcuts", desktop.clock)),
      runQueue_(std::make_unique<core::SerialQueue>("Farvox.macros.run", desktop.clock)),
      stepQueue_(std::make_unique<core::SerialQueue>("Farvox.macros.steps", desktop.clock)),
      monitor_(std::make_unique<macrofarvox::CatalogFrontmostApplicationMonitor>(
          desktop.applications, desktop.mainQueue)) {
    std::shared_ptr<macro::MacroActionExecuting> executor;
    // The real executor dereferences both, so one of them missing is enough to fall back.
    if (focus_ && desktop.keyboard) {
        // The collaborators are passed as the objects themselves, not as shared pointers, so the
        // executor does not keep them alive; this object's members must outlast it.
        executor = std::make_shared<macrofarvox::FarvoxMacroExecutor>(
            macrofarvox::FarvoxMacroExecutor::Collaborators{
                .queue = *stepQueue_,
                .profiles = *profiles_,
                .library = *library_,
                .focusController = *focus_,
                .systemShortcutsClient = *shortcuts_,
                .urlOpener = *urlOpener_,
                .applications = desktop.applications,
                .windows = desktop.windows,
                .keyboard = *desktop.keyboard,
            });
    } else {
        executor = std::make_shared<NoDisplayStepExecutor>();
    }
    // The stores, the focus controller and the shortcuts client are shared with the controller,
    // and the focus controller may be null here. The queues and the monitor are not shared, so
    // they have to outlive the controller.
    auto controller = std::make_unique<macrofarvox::FarvoxMacroController>(
        macrofarvox::FarvoxMacroController::Parts{
            .rootURL = root,
            .mainScheduler = desktop.mainQueue,
            .workScheduler = *workQueue_,
            .shortcutsScheduler = *shortcutsQueue_,
            .runScheduler = *runQueue_,
            .library = library_,
            .profiles = profiles_,
            .focusController = focus_,
            .systemShortcutsClient = shortcuts_,
            .executor = std::move(executor),
            .frontmostApplicationMonitor = *monitor_,
        });
    feature_ = std::make_unique<macrofarvox::ParlivoMacroFarvoxFeature>(
        std::move(controller), std::move(localeIdentifier));
}

// The feature goes first, and with it the controller, while the queues and the monitor they use
// still exist. Doing it explicitly keeps this independent of the order in which members are
// declared.
ShellMacroFeature::~ShellMacroFeature() {
    feature_.reset();
}

// Works out the folder from the environment on each call. The constructor does not use it: the
// caller passes the root, so another folder serves equally well.
std::filesystem::path ShellMacroFeature::userRoot() {
    return macro::MacroPaths::forUser(core::XdgPaths::fromEnvironment()).macros;
}

void ShellMacroFeature::updateLocaleIdentifier(const std::string& localeIdentifier) {
    feature_->updateLocaleIdentifier(localeIdentifier);
}

bool ShellMacroFeature::isEditorActive() const {
    return feature_->isEditorActive();
}

void ShellMacroFeature::setEditorActive(bool active) {
    feature_->setEditorActive(active);
}

bool ShellMacroFeature::hasActiveBinding(const std::optional<core::Uuid>& remoteProfileID,
                                         const std::string& button, const std::string& trigger) {
    return feature_->hasActiveBinding(remoteProfileID, button, trigger);
}

bool ShellMacroFeature::isButtonProfileBindingEditorActive() const {
    return feature_->isButtonProfileBindingEditorActive();
}

void ShellMacroFeature::setButtonProfileBindingEditorActive(bool active) {
    feature_->setButtonProfileBindingEditorActive(active);
}

// Takes the same profile, button and trigger as hasActiveBinding(), and an absent profile is
// passed on as absent. The result is the feature's own answer.
bool ShellMacroFeature::executeBoundAction(const std::optional<core::Uuid>& remoteProfileID,
                                           const std::string& button, const std::string& trigger,
                                           const HostActionPerformer& host,
                                           const ShortcutPerformer& shortcut) {
    return feature_->executeBoundAction(remoteProfileID, button, trigger, host, shortcut);
}

void ShellMacroFeature::noteButtonInteraction(const std::string& button) {
    feature_->noteButtonInteraction(button);
}

void ShellMacroFeature::stop() {
    feature_->stop();
}

}  // namespace farvox::shell
