/*
 * Turns user actions and voice-session events into calls on the credential store, the term store
 * and the polish coordinator, then copies the outcome into member fields that views re-read after
 * changed fires. The coordinator is built on first use and reports back through hooks that write
 * the same status fields as the settings actions. Key state is cached after one read, and saving
 * or deleting a key updates that cache directly. Failures of the stores end as a status key
 * instead of an exception, and localizedText turns status keys into display text.
 */
#include "ParlivoAI/ParlivoAIFeature.h"

#include <map>

#include "app/foundation/UserDefaults.h"
#include "platform/core/Json.h"
#include "platform/core/Text.h"

namespace farvox::ai {

const std::map<std::string, std::string>& embeddedStringTables();

namespace {

// Parses the embedded JSON once, on the first call, and keeps the result for the life of the
// process. A text that does not parse or is not an object adds no table, and values that are not
// strings are skipped, so lookups only have to handle a missing table or key.
const std::map<std::string, std::map<std::string, std::string>>& stringTables() {
    static const auto tables = [] {
        std::map<std::string, std::map<std::string, std::string>> out;
        for (const auto& [name, text] : embeddedStringTables()) {
            const auto document = core::parseJson(text);
            if (document && document->is_object()) {
                for (const auto& [key, value] : document->items()) {
                    if (value.is_string()) {
                        out[name][key] = value.get<std::string>();
                    }
                }
            }
        }
        return out;
    }();
    return tables;
}

const std::string kBullet = "\u2022";

}  // namespace

// Only the prefix is tested after lowercasing, so "ZH-Hant-TW" reads the same Chinese candidates
// as "zh-Hans". The candidates are tried in order, and Chinese does not fall back to English.
std::string localizedText(const std::string& localeIdentifier, const std::string& key) {
    const auto lower = core::lowercase(localeIdentifier);
    const std::vector<std::string> candidates =
        lower.rfind("zh", 0) == 0 ? std::vector<std::string>{"zh-Hans", "zh-hans", "zh"}
                                  : std::vector<std::string>{"en"};
    for (const auto& candidate : candidates) {
        const auto table = stringTables().find(candidate);
        if (table == stringTables().end()) {
            continue;
        }
        const auto found = table->second.find(key);
        // An entry whose text equals its own key counts as untranslated, so the search goes on to
        // the next candidate.
        if (found != table->second.end() && found->second != key) {
            return found->second;
        }
    }
    return key;
}

// Counts graphemes, not bytes, so a multi-byte character gets one bullet and is not cut in half.
// With 9 characters the preview shows characters 1 to 4 and 6 to 9 and leaves out only the fifth.
std::string apiKeyPreview(const std::string& key) {
    const auto count = core::graphemeCount(key);
    if (count < 9) {
        std::string bullets;
        for (std::size_t i = 0; i < count; ++i) {
            bullets += kBullet;
        }
        return bullets;
    }
    const auto head = core::truncateGraphemes(key, 4);
    // The byte length of the first count - 4 graphemes is the offset at which the last four begin.
    // For 12 ASCII characters that is substr(8).
    const auto tail = key.substr(core::truncateGraphemes(key, count - 4).size());
    return head + kBullet + kBullet + kBullet + kBullet + tail;
}

ParlivoAIFeature::ParlivoAIFeature(Dependencies dependencies, std::string localeIdentifier)
    : dependencies_(std::move(dependencies)), localeIdentifier_(std::move(localeIdentifier)) {
    isEnabled_ = dependencies_.defaults.boolForKey(kEnabledDefaultsKey);
    reloadState();
}

// Releases the test and the coordinator by hand while the fields their callbacks write still
// exist. Members are destroyed in reverse order of declaration, so left to itself the coordinator
// would outlive the status fields. The flag goes first, so the isEnabled hook answers false during
// the teardown.
ParlivoAIFeature::~ParlivoAIFeature() {
    *alive_ = false;
    connectionTest_.reset();
    coordinator_.reset();
}

// The term store is created once and reused by later calls, and programmingTerms_ is a copy of its
// list that has to be renewed after each change to the store.
void ParlivoAIFeature::reloadState() {
    if (!termStore_) {
        termStore_.emplace(dependencies_.termFile);
    }
    programmingTerms_ = termStore_->terms;
    isEnabled_ = dependencies_.defaults.boolForKey(kEnabledDefaultsKey);
}

void ParlivoAIFeature::loadKeyState() {
    if (keyStateLoaded_) {
        return;
    }
    // Set before the read, so a read that throws is remembered as "no key" and is not repeated at
    // every redraw. Saving or deleting a key replaces the remembered state.
    keyStateLoaded_ = true;
    std::optional<std::string> key;
    try {
        key = dependencies_.credentialStore.readAPIKey();
    } catch (...) {
    }
    isAPIKeyConfigured_ = key.has_value();
    apiKeyPreview_ = key ? std::optional(ai::apiKeyPreview(*key)) : std::nullopt;
}

bool ParlivoAIFeature::isAPIKeyConfigured() {
    loadKeyState();
    return isAPIKeyConfigured_;
}

const std::optional<std::string>& ParlivoAIFeature::apiKeyPreview() {
    loadKeyState();
    return apiKeyPreview_;
}

// Builds the coordinator on the first call. The hooks capture this together with a weak pointer to
// alive_, which stops them from touching the feature once its members are gone.
PostDictationPolishCoordinator& ParlivoAIFeature::coordinator() {
    if (!coordinator_) {
        std::weak_ptr<bool> alive = alive_;
        PostDictationPolishCoordinator::Hooks hooks;
        hooks.polish = dependencies_.polish;
        hooks.isEnabled = [this, alive] {
            return alive.lock() && *alive.lock() && isPolishingActive();
        };
        // Reads the store at every call instead of the cache, because the cache holds only the
        // preview and not the key itself.
        hooks.loadAPIKey = [this, alive]() -> std::optional<std::string> {
            if (!alive.lock()) {
                return std::nullopt;
            }
            return dependencies_.credentialStore.readAPIKey();
        };
        // Returns a copy of the terms enabled at the moment of the call, so later edits do not
        // reach a list already handed out.
        hooks.enabledTerms = [this, alive] {
            std::vector<ProgrammingTerm> enabled;
            if (alive.lock()) {
                for (const auto& term : programmingTerms_) {
                    if (term.isEnabled) {
                        enabled.push_back(term);
                    }
                }
            }
            return enabled;
        };
        hooks.statusChanged = [this, alive](PostDictationPolishState state,
                                            const std::string& key) {
            if (!alive.lock()) {
                return;
            }
            polishState_ = state;
            statusKey_ = key;
            changed.notify();
            // Both the state and the key must match for the card to show. Any other report, such
            // as completed, hides it.
            setHudShouldBeVisible(state == PostDictationPolishState::requesting &&
                                  key == "post_dictation.status.requesting");
        };
        hooks.resultChanged = [this, alive](const std::optional<std::string>& text) {
            if (!alive.lock()) {
                return;
            }
            copyableResult_ = text;
            changed.notify();
        };
        coordinator_ = dependencies_.makeCoordinator(std::move(hooks));
    }
    return *coordinator_;
}

// Leaves the card alone, so a status set by a settings action does not bring it up.
void ParlivoAIFeature::setStatus(PostDictationPolishState state, std::string key) {
    polishState_ = state;
    statusKey_ = std::move(key);
    changed.notify();
}

// Returns early on an unchanged value, so listeners hear only real changes. The field is written
// before the signals, so a listener that reads it back gets the new value.
void ParlivoAIFeature::setHudShouldBeVisible(bool visible) {
    if (hudShouldBeVisible_ == visible) {
        return;
    }
    hudShouldBeVisible_ = visible;
    hudShouldBeVisibleChanged.notify(visible);
    changed.notify();
}

// Keeps the field and the user defaults in step but sends no signal, so the caller has to notify.
void ParlivoAIFeature::storeEnabled(bool enabled) {
    isEnabled_ = enabled;
    dependencies_.defaults.setBool(kEnabledDefaultsKey, enabled);
}

void ParlivoAIFeature::updateLocaleIdentifier(const std::string& localeIdentifier) {
    localeIdentifier_ = localeIdentifier;
    changed.notify();
}

void ParlivoAIFeature::startVoiceSession() {
    // Tested before coordinator() is called, so a session with polishing off neither builds the
    // coordinator nor reads the key store.
    if (isPolishingActive()) {
        coordinator().beginVoiceSession();
    }
}

void ParlivoAIFeature::finishVoiceSession() {
    if (isPolishingActive()) {
        coordinator().finishVoiceSession();
    }
}

void ParlivoAIFeature::stop() {
    connectionTest_.reset();
    coordinator().stop(true);
    // Hides the card whatever the coordinator reported while stopping.
    setHudShouldBeVisible(false);
}

std::string ParlivoAIFeature::text(const std::string& key) const {
    return localizedText(localeIdentifier_, key);
}

// While polishing is off the disabled text covers statusKey_, which keeps its value underneath.
std::string ParlivoAIFeature::statusText() const {
    return text(isEnabled_ ? statusKey_ : "post_dictation.status.disabled");
}

// The switch is stored before the coordinator is stopped, so its isEnabled hook already answers
// false. Switching on without a key keeps the switch on but shows a failed status, and voice
// sessions stay inactive until a key is saved.
void ParlivoAIFeature::setEnabled(bool enabled) {
    storeEnabled(enabled);
    if (!enabled) {
        coordinator().stop(true);
        changed.notify();
        return;
    }
    if (isAPIKeyConfigured()) {
        setStatus(PostDictationPolishState::idle, "post_dictation.status.ready");
    } else {
        setStatus(PostDictationPolishState::failed, "post_dictation.status.missing_key");
    }
}

bool ParlivoAIFeature::saveAPIKey(const std::string& key) {
    try {
        dependencies_.credentialStore.saveAPIKey(key);
    } catch (...) {
        setStatus(PostDictationPolishState::failed, "post_dictation.status.key_save_failed");
        return false;
    }
    // Reached only after the store accepted the key. The cache is filled from the argument, which
    // spares a second read and replaces an earlier failed one.
    keyStateLoaded_ = true;
    isAPIKeyConfigured_ = true;
    apiKeyPreview_ = ai::apiKeyPreview(key);
    setStatus(PostDictationPolishState::idle, "post_dictation.status.key_saved");
    return true;
}

void ParlivoAIFeature::deleteAPIKey() {
    try {
        dependencies_.credentialStore.deleteAPIKey();
    } catch (...) {
        setStatus(PostDictationPolishState::failed, "post_dictation.status.key_delete_failed");
        return;
    }
    keyStateLoaded_ = true;
    isAPIKeyConfigured_ = false;
    apiKeyPreview_.reset();
    storeEnabled(false);
    coordinator().stop(false);
    // Comes after the stop, so this message replaces any status the coordinator reported on the
    // way.
    setStatus(PostDictationPolishState::idle, "post_dictation.status.key_deleted");
}

// Works with polishing switched off too, since it needs only a stored key. A read that throws is
// treated like a missing key.
void ParlivoAIFeature::testConnection() {
    std::optional<std::string> key;
    try {
        key = dependencies_.credentialStore.readAPIKey();
    } catch (...) {
    }
    if (!key) {
        setStatus(PostDictationPolishState::failed, "post_dictation.status.missing_key");
        return;
    }
    connectionTest_.reset();
    setStatus(PostDictationPolishState::requesting, "post_dictation.status.testing");
    // A test uses the requesting state as well, but the card belongs to real polishing only.
    setHudShouldBeVisible(false);
    std::weak_ptr<bool> alive = alive_;
    const DeepSeekPolishInput input{"Far Vox", "com.quobel.Farvox", "", "", "连接测试", {}};
    connectionTest_ = dependencies_.polish(
        input, *key, [this, alive](std::optional<std::string> refined, std::exception_ptr) {
            if (!alive.lock()) {
                return;
            }
            // Only the presence of a text decides the result. The exception is not looked at, so
            // different failures give the same status.
            if (refined) {
                setStatus(PostDictationPolishState::completed,
                          "post_dictation.status.test_succeeded");
            } else {
                setStatus(PostDictationPolishState::failed, "post_dictation.status.test_failed");
            }
        });
}

// Trims the name and the aliases and drops blank aliases, so {" a ", "", "b"} becomes {"a", "b"}.
// Without a name or at least one alias nothing is stored and no status is set.
void ParlivoAIFeature::addProgrammingTerm(const std::string& canonicalText,
                                          const std::vector<std::string>& spokenAliases,
                                          ProgrammingTermKind kind) {
    std::vector<std::string> aliases;
    for (const auto& alias : spokenAliases) {
        auto trimmed = core::trimWhiteSpace(alias);
        if (!trimmed.empty()) {
            aliases.push_back(std::move(trimmed));
        }
    }
    auto canonical = core::trimWhiteSpace(canonicalText);
    if (canonical.empty() || aliases.empty() || !termStore_) {
        return;
    }
    try {
        termStore_->add(ProgrammingTerm{core::Uuid::random(), std::move(canonical),
                                        std::move(aliases), kind, true, true, true});
    } catch (...) {
        setStatus(PostDictationPolishState::failed, "post_dictation.status.term_save_failed");
        return;
    }
    programmingTerms_ = termStore_->terms;
    changed.notify();
}

void ParlivoAIFeature::deleteProgrammingTerm(const core::Uuid& id) {
    if (!termStore_) {
        return;
    }
    std::erase_if(termStore_->terms, [&](const ProgrammingTerm& term) { return term.id == id; });
    try {
        termStore_->save();
    } catch (...) {
        setStatus(PostDictationPolishState::failed, "post_dictation.status.term_save_failed");
        return;
    }
    programmingTerms_ = termStore_->terms;
    changed.notify();
}

void ParlivoAIFeature::setProgrammingTermEnabled(bool enabled, const core::Uuid& id) {
    if (!termStore_) {
        return;
    }
    try {
        termStore_->setEnabled(enabled, id);
    } catch (...) {
        setStatus(PostDictationPolishState::failed, "post_dictation.status.term_save_failed");
        return;
    }
    // Reached only when the store did not throw, so after a failure the published list keeps the
    // old value and views go on showing it.
    programmingTerms_ = termStore_->terms;
    changed.notify();
}

void ParlivoAIFeature::copyResult() {
    if (!copyableResult_) {
        return;
    }
    if (dependencies_.copyToClipboard) {
        dependencies_.copyToClipboard(*copyableResult_);
    }
    // Only the text of the status changes here. polishState_ stays, and with it the symbol shown
    // on the settings page.
    statusKey_ = "post_dictation.status.result_copied";
    changed.notify();
}

}  // namespace farvox::ai
