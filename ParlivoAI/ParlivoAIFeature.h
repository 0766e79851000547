#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ParlivoAI/DeepSeekCredentialStore.h"
#include "ParlivoAI/PostDictationPolishCoordinator.h"
#include "ParlivoAI/ProgrammingTerm.h"
#include "platform/core/Signal.h"

namespace farvox::foundation {
class UserDefaults;
}

namespace farvox::ai {

// The text of `key` for the interface language `localeIdentifier`: a language starting with
// "zh" (any case) reads the "zh-Hans" table, every other one the "en" table; a key that the
// table lacks comes back as itself.
std::string localizedText(const std::string& localeIdentifier, const std::string& key);

// "sk-a…" as shown in place of the key: n bullets for a key of fewer than 9 characters, else
// its first four characters, four bullets and its last four.
std::string apiKeyPreview(const std::string& key);

// The one object through which the application uses AI polishing: it owns the key and term
// stores and the polish coordinator, keeps the switch in the user defaults, publishes what the
// settings page and the progress panel show, and takes the voice session's hooks. Used on the
// main thread; `changed` fires after any published value changed (views coalesce and re-read),
// `hudShouldBeVisibleChanged` with every new value of hudShouldBeVisible. The key store is not
// asked at start: whether a key is stored is read when first asked for (the settings page, or
// a voice session while polishing is switched on) and kept from then on.
class ParlivoAIFeature {
  public:
    using CoordinatorFactory = std::function<std::unique_ptr<PostDictationPolishCoordinator>(
        PostDictationPolishCoordinator::Hooks)>;

    struct Dependencies {
        foundation::UserDefaults& defaults;
        DeepSeekCredentialStore& credentialStore;
        // The term file; the store is made on the first reload.
        std::filesystem::path termFile;
        // Sends one polish request (the client's polish()).
        PostDictationPolishCoordinator::Polish polish;
        // Makes the coordinator with the hooks the feature hands it, on first use.
        CoordinatorFactory makeCoordinator;
        // Puts plain text on the clipboard.
        std::function<void(const std::string&)> copyToClipboard;
    };

    static constexpr const char* kEnabledDefaultsKey = "deepSeekPostDictationEnabled";
    static constexpr const char* kSectionTitleKey = "settings.section.ai_polish";
    static constexpr const char* kSectionSystemImage = "sparkles";

    ParlivoAIFeature(Dependencies dependencies, std::string localeIdentifier);
    ~ParlivoAIFeature();

    // The application's side.
    void updateLocaleIdentifier(const std::string& localeIdentifier);
    void startVoiceSession();
    void finishVoiceSession();
    void stop();
    std::string text(const std::string& key) const;
    std::string sectionTitle() const { return text(kSectionTitleKey); }

    // The settings page's side.
    void setEnabled(bool enabled);
    bool saveAPIKey(const std::string& key);
    void deleteAPIKey();
    void testConnection();
    void addProgrammingTerm(const std::string& canonicalText,
                            const std::vector<std::string>& spokenAliases,
                            ProgrammingTermKind kind);
    void deleteProgrammingTerm(const core::Uuid& id);
    void setProgrammingTermEnabled(bool enabled, const core::Uuid& id);
    void copyResult();
    std::string statusText() const;

    // Published values.
    bool hudShouldBeVisible() const { return hudShouldBeVisible_; }
    const std::string& localeIdentifier() const { return localeIdentifier_; }
    bool isEnabled() const { return isEnabled_; }
    PostDictationPolishState polishState() const { return polishState_; }
    const std::string& statusKey() const { return statusKey_; }
    bool isAPIKeyConfigured();
    const std::optional<std::string>& apiKeyPreview();
    const std::vector<ProgrammingTerm>& programmingTerms() const { return programmingTerms_; }
    const std::optional<std::string>& copyableResult() const { return copyableResult_; }
    // Reads the key state only when polishing is switched on.
    bool isPolishingActive() { return isEnabled_ && isAPIKeyConfigured(); }

    core::Signal<> changed;
    core::Signal<bool> hudShouldBeVisibleChanged;

  private:
    void reloadState();
    void loadKeyState();
    PostDictationPolishCoordinator& coordinator();
    void setStatus(PostDictationPolishState state, std::string key);
    void setHudShouldBeVisible(bool visible);
    void storeEnabled(bool enabled);

    Dependencies dependencies_;
    std::optional<ProgrammingTermStore> termStore_;
    std::unique_ptr<PostDictationPolishCoordinator> coordinator_;
    qtplatform::CancellableHandle connectionTest_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    bool hudShouldBeVisible_ = false;
    std::string localeIdentifier_;
    bool isEnabled_ = false;
    PostDictationPolishState polishState_ = PostDictationPolishState::idle;
    std::string statusKey_ = "post_dictation.status.ready";
    bool keyStateLoaded_ = false;
    bool isAPIKeyConfigured_ = false;
    std::optional<std::string> apiKeyPreview_;
    std::vector<ProgrammingTerm> programmingTerms_;
    std::optional<std::string> copyableResult_;
};

}  // namespace farvox::ai
