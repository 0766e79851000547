/*
 * Assembles the AI polishing feature from its backends and passes the shell's calls on to it. A
 * factory fills a Parts from the key stores up to the feature, later pieces being built on earlier
 * ones, and hands it to the private constructor, which relays the feature's card visibility to the
 * shell. Both factories follow that shape and differ in the backends: the desktop's real ones for
 * the application, in-memory or empty ones for screenshots. The feature reaches the field, the
 * queues and the client through Parts, so it has to be destroyed before them.
 */
#include "app/shell/ShellAIFeature.h"

#include <QClipboard>
#include <QGuiApplication>
#include <mutex>

#include "ParlivoAI/AccessibilityPolishFieldAccess.h"
#include "ParlivoAI/ParlivoAIHUD.h"
#include "ParlivoAI/SecretStore.h"
#include "app/shell/NetworkPlugin.h"
#include "platform/core/Logger.h"
#include "platform/core/SerialQueue.h"
#include "platform/core/XdgPaths.h"
#include "platform/linux/AtspiAccessibilityReader.h"
#include "platform/linux/EwmhWindowSystem.h"
#include "platform/linux/GioApplicationCatalog.h"
#include "platform/qt/HttpFetcher.h"
#include "platform/qt/MainQueueScheduler.h"

namespace farvox::shell {

namespace {

// The desktop's focused field, its backends made on the first call (on the polish worker).
class DesktopField final : public ai::PolishFieldAccess {
  public:
    // The overrides reach the desktop through access() alone, so whichever query comes first sets
    // up the backends and no caller has to prepare anything.
    std::optional<ai::PolishApplication> frontmostApplication() override {
        return access().frontmostApplication();
    }
    std::optional<std::string> focusedElement(std::int32_t processId) override {
        return access().focusedElement(processId);
    }
    std::optional<std::string> role(const std::string& e) override { return access().role(e); }
    std::optional<std::string> subrole(const std::string& e) override {
        return access().subrole(e);
    }
    std::optional<std::string> value(const std::string& e) override { return access().value(e); }
    std::optional<ai::Utf16Range> selectedRange(const std::string& e) override {
        return access().selectedRange(e);
    }
    bool isSelectedRangeSettable(const std::string& e) override {
        return access().isSelectedRangeSettable(e);
    }
    bool isSelectedTextSettable(const std::string& e) override {
        return access().isSelectedTextSettable(e);
    }
    bool setSelectedRange(const std::string& e, ai::Utf16Range range) override {
        return access().setSelectedRange(e, range);
    }
    bool setSelectedText(const std::string& e, const std::string& text) override {
        return access().setSelectedText(e, text);
    }

  private:
    // Builds the four backends once, even if two threads arrive together: the later one waits for
    // the first to finish. If a step throws, call_once leaves the flag unset and the next call
    // tries again.
    ai::PolishFieldAccess& access() {
        std::call_once(made_, [this] {
            reader_ = linux_desktop::makeAtspiAccessibilityReader();
            windows_ = linux_desktop::makeEwmhWindowSystem();
            // The catalog is built on the window system, and the field access on the reader and
            // this catalog, so each step dereferences pointers set just above it; reordering them
            // would dereference null.
            applications_ =
                linux_desktop::makeGioApplicationCatalog(*windows_, "com.quobel.Farvox");
            access_ =
                std::make_unique<ai::AccessibilityPolishFieldAccess>(*reader_, *applications_);
        });
        return *access_;
    }

    // Members are destroyed in reverse, so access_ goes before the catalog, the window system and
    // the reader it was built on. Keep it last.
    std::once_flag made_;
    std::unique_ptr<desktop::AccessibilityReader> reader_;
    std::unique_ptr<desktop::WindowSystem> windows_;
    std::unique_ptr<desktop::ApplicationCatalog> applications_;
    std::unique_ptr<ai::AccessibilityPolishFieldAccess> access_;
};

// No field anywhere: screenshots never polish.
class NoField final : public ai::PolishFieldAccess {
  public:
    // No process id ever comes from here, so a caller that starts with the frontmost application
    // has nothing to pass to the queries below; those answer empty or false whatever they are
    // given.
    std::optional<ai::PolishApplication> frontmostApplication() override { return std::nullopt; }
    std::optional<std::string> focusedElement(std::int32_t) override { return std::nullopt; }
    std::optional<std::string> role(const std::string&) override { return std::nullopt; }
    std::optional<std::string> subrole(const std::string&) override { return std::nullopt; }
    std::optional<std::string> value(const std::string&) override { return std::nullopt; }
    std::optional<ai::Utf16Range> selectedRange(const std::string&) override {
        return std::nullopt;
    }
    bool isSelectedRangeSettable(const std::string&) override { return false; }
    bool isSelectedTextSettable(const std::string&) override { return false; }
    bool setSelectedRange(const std::string&, ai::Utf16Range) override { return false; }
    bool setSelectedText(const std::string&, const std::string&) override { return false; }
};

// Fits the card's controller to the shell's AIHUD interface. The controller is built on a feature
// and a scheduler that belong to a ShellAIFeature, so treat the card as living no longer than the
// object that made it.
class HUD final : public AIHUD {
  public:
    HUD(ai::ParlivoAIFeature& feature, core::Scheduler& scheduler)
        : controller_(feature, scheduler) {}
    void setVisible(bool visible) override { controller_.setVisible(visible); }
    void hideImmediately() override { controller_.hideImmediately(); }

  private:
    ai::ParlivoAIHUDController controller_;
};

// Does nothing when Qt has no clipboard to give, as before the application object exists. The text
// is read as UTF-8.
void copyToClipboard(const std::string& text) {
    if (auto* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(QString::fromStdString(text));
    }
}

}  // namespace

// Declared in the order they are made; torn down in reverse, the feature first.
struct ShellAIFeature::Parts {
    // First, so that it outlives everything below that posts to it.
    qtplatform::MainQueueScheduler mainQueue;
    std::unique_ptr<ai::SecretStore> protectedStore;
    std::unique_ptr<ai::SecretStore> fallbackStore;
    std::unique_ptr<ai::DeepSeekCredentialStore> credentials;
    // This and the client stay null in the screenshot variant, so code shared by both variants
    // must not dereference them.
    std::unique_ptr<qtplatform::HttpFetcher> http;
    std::unique_ptr<ai::DeepSeekTextPolishingClient> client;
    std::unique_ptr<ai::PolishFieldAccess> field;
    // Declared after the field, so the worker goes first and the field its work uses is still
    // there.
    std::unique_ptr<core::SerialQueue> worker;
    std::unique_ptr<ai::ParlivoAIFeature> feature;
    core::Subscription hudSubscription;

    explicit Parts(const core::Clock& clock) : mainQueue(clock) {}

    // The returned function keeps a pointer to this Parts. That stays valid when the factories
    // hand the Parts over, because only the unique_ptr moves, not the object. The field and the
    // worker are dereferenced when the function runs, so both must be set before the feature is
    // built.
    ai::ParlivoAIFeature::CoordinatorFactory coordinatorFactory() {
        return [this](ai::PostDictationPolishCoordinator::Hooks hooks) {
            return std::make_unique<ai::PostDictationPolishCoordinator>(*field, mainQueue, *worker,
                                                                        std::move(hooks));
        };
    }
};

// Needs Parts with its feature already made. The relay captures this, so the object must stay at
// one address, which the factories ensure by allocating it on the heap. Visibility changes from
// before this connection are not replayed; hudShouldBeVisible() gives the current state.
ShellAIFeature::ShellAIFeature(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {
    parts_->hudSubscription = parts_->feature->hudShouldBeVisibleChanged.connect(
        [this](bool visible) { hudShouldBeVisibleChanged.notify(visible); });
}

// The relay is cut first, so a visibility change during the feature's teardown does not notify
// listeners through a half-destroyed object. The feature then goes while its queue, worker, field
// and stores still exist.
ShellAIFeature::~ShellAIFeature() {
    parts_->hudSubscription.reset();
    parts_->feature.reset();
}

// The logger is captured by reference in the client's log callback, so it must outlive the
// returned object.
std::unique_ptr<ShellAIFeature> ShellAIFeature::forApplication(
    foundation::UserDefaults& defaults, core::Logger& logger, const core::Clock& clock,
    const std::string& localeIdentifier) {
    const auto dataHome = core::XdgPaths::fromEnvironment().dataHome;
    auto parts = std::make_unique<Parts>(clock);
    auto& mainQueue = parts->mainQueue;
    auto& p = *parts;
    p.protectedStore = ai::makeLibsecretSecretStore();
    // The private file's secret lives beside it, so that lost preferences never lock the key
    // away; an earlier installation's is moved there from the preferences first.
    p.fallbackStore = std::make_unique<ai::EncryptedFileSecretStore>(
        ai::DeepSeekCredentialStore::defaultFallbackFile(dataHome),
        ai::installationKeychainSecretSource(
            ai::DeepSeekCredentialStore::defaultFallbackSecretFile(dataHome), defaults));
    // Both arguments are plain SecretStore objects, so the compiler would not notice a swap: the
    // session's secret service comes first, the private file second.
    p.credentials =
        std::make_unique<ai::DeepSeekCredentialStore>(*p.protectedStore, *p.fallbackStore);
    p.http = makeHttpFetcher(mainQueue);
    p.client = std::make_unique<ai::DeepSeekTextPolishingClient>(
        *p.http, mainQueue, [&logger](const std::string& line) { logger.log(line); });
    p.field = std::make_unique<DesktopField>();
    p.worker = std::make_unique<core::SerialQueue>("Farvox.polish");
    // The request function holds a bare pointer to the client, which is valid for as long as the
    // feature lives because Parts destroys the feature first. It returns the client's handle so
    // that a running request can be cancelled.
    p.feature = std::make_unique<ai::ParlivoAIFeature>(
        ai::ParlivoAIFeature::Dependencies{
            defaults, *p.credentials, ai::ProgrammingTermStore::defaultFileURL(dataHome),
            [client = p.client.get()](const ai::DeepSeekPolishInput& input, const std::string& key,
                                      ai::DeepSeekTextPolishingClient::Completion completion) {
                return client->polish(input, key, std::move(completion));
            },
            p.coordinatorFactory(), copyToClipboard},
        localeIdentifier);
    // The constructor is private, so make_unique cannot reach it.
    return std::unique_ptr<ShellAIFeature>(new ShellAIFeature(std::move(parts)));
}

std::unique_ptr<ShellAIFeature> ShellAIFeature::forScreenshots(
    foundation::UserDefaults& defaults, const core::Clock& clock,
    const std::filesystem::path& scratchFolder, const std::string& localeIdentifier) {
    auto parts = std::make_unique<Parts>(clock);
    auto& p = *parts;
    p.protectedStore = std::make_unique<ai::InMemorySecretStore>();
    p.fallbackStore = std::make_unique<ai::InMemorySecretStore>();
    p.credentials =
        std::make_unique<ai::DeepSeekCredentialStore>(*p.protectedStore, *p.fallbackStore);
    p.field = std::make_unique<NoField>();
    p.worker = std::make_unique<core::SerialQueue>("Farvox.polish");
    // Terms live under the scratch folder, the clipboard function is empty, and the coordinator is
    // made as in the application but over NoField.
    p.feature = std::make_unique<ai::ParlivoAIFeature>(
        ai::ParlivoAIFeature::Dependencies{
            defaults, *p.credentials, ai::ProgrammingTermStore::defaultFileURL(scratchFolder),
            [](const ai::DeepSeekPolishInput&, const std::string&,
               ai::DeepSeekTextPolishingClient::Completion) -> qtplatform::CancellableHandle {
                // The completion is dropped without being called and the handle is null, so a
                // request made here never reports a result.
                return nullptr;
            },
            p.coordinatorFactory(), nullptr},
        localeIdentifier);
    return std::unique_ptr<ShellAIFeature>(new ShellAIFeature(std::move(parts)));
}

// This and the forwarders below dereference the feature unchecked: both factories set it before
// the constructor runs, and it is cleared only in the destructor.
void ShellAIFeature::updateLocaleIdentifier(const std::string& localeIdentifier) {
    parts_->feature->updateLocaleIdentifier(localeIdentifier);
}

bool ShellAIFeature::hudShouldBeVisible() const {
    return parts_->feature->hudShouldBeVisible();
}

void ShellAIFeature::startVoiceSession() {
    parts_->feature->startVoiceSession();
}

void ShellAIFeature::finishVoiceSession() {
    parts_->feature->finishVoiceSession();
}

void ShellAIFeature::stop() {
    parts_->feature->stop();
}

ai::ParlivoAIFeature& ShellAIFeature::feature() {
    return *parts_->feature;
}

core::Scheduler& ShellAIFeature::mainQueue() {
    return parts_->mainQueue;
}

// Each call makes a separate card over the same feature, owned by the caller.
std::unique_ptr<AIHUD> ShellAIFeature::makeHUD() {
    return std::make_unique<HUD>(*parts_->feature, parts_->mainQueue);
}

}  // namespace farvox::shell
