#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "macro-platform/FocusProfile.h"
#include "macro-platform/MacroModel.h"
#include "platform/core/Clock.h"

namespace farvox::macro {

// A key combination the user recorded on this machine. keyCode is the stored virtual key code
// (123 to 126 are the arrow keys left, right, down, up).
struct RecordedKeyboardShortcut {
    std::string id;
    std::string displayName;
    std::uint16_t keyCode = 0;
    std::string keyLabel;
    std::vector<KeyboardModifier> modifiers;
    core::WallTime createdAt;
    core::WallTime updatedAt;
    friend bool operator==(const RecordedKeyboardShortcut&,
                           const RecordedKeyboardShortcut&) = default;

    // The modifiers the key is posted with: fn is dropped for the arrow keys. Its label is the
    // key table's, which names the keys these post.
    std::vector<KeyboardModifier> effectiveModifiers() const;
};

void to_json(nlohmann::json& json, const RecordedKeyboardShortcut& value);
void from_json(const nlohmann::json& json, RecordedKeyboardShortcut& value);

struct LocalAutomationProfileDocument {
    static constexpr std::int64_t currentFormatVersion = 1;
    std::int64_t formatVersion = currentFormatVersion;
    std::vector<LearnedFocusProfile> focusProfiles;
    std::vector<RecordedKeyboardShortcut> keyboardShortcuts;
    friend bool operator==(const LocalAutomationProfileDocument&,
                           const LocalAutomationProfileDocument&) = default;
};

class LocalAutomationProfileStoreError : public std::exception {
  public:
    enum class Kind {
        unsupportedFormatVersion,
        focusProfileNotFound,
        keyboardShortcutNotFound,
        unsafeStoragePath,
        storageFailure,
        invalidProfileID,
    };

    static LocalAutomationProfileStoreError unsupportedFormatVersion(std::int64_t version);
    static LocalAutomationProfileStoreError focusProfileNotFound(std::string id);
    static LocalAutomationProfileStoreError keyboardShortcutNotFound(std::string id);
    static LocalAutomationProfileStoreError unsafeStoragePath(std::string name);
    static LocalAutomationProfileStoreError storageFailure(std::string detail);
    static LocalAutomationProfileStoreError invalidProfileID();

    Kind kind() const { return kind_; }
    std::int64_t version() const { return version_; }
    const std::string& text() const { return text_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const LocalAutomationProfileStoreError& a,
                           const LocalAutomationProfileStoreError& b) {
        return a.kind_ == b.kind_ && a.version_ == b.version_ && a.text_ == b.text_;
    }

  private:
    LocalAutomationProfileStoreError(Kind kind, std::string description)
        : kind_(kind), description_(std::move(description)) {}
    Kind kind_;
    std::int64_t version_ = 0;
    std::string text_;
    std::string description_;
};

// Learned focus profiles and recorded shortcuts of this machine, in
// "local-automation-profiles.json" (folder 0700, file 0600). Operations run one at a time and
// each reads the file again. Before each write the store removes the temporary files of earlier
// writes that were killed mid-way, once they are a minute old.
class LocalAutomationProfileStore {
  public:
    explicit LocalAutomationProfileStore(std::filesystem::path rootURL);

    const std::filesystem::path& rootURL() const { return rootURL_; }
    const std::filesystem::path& documentURL() const { return documentURL_; }

    std::vector<LearnedFocusProfile> listFocusProfiles();
    LearnedFocusProfile focusProfile(std::string_view id);
    void saveFocusProfile(const LearnedFocusProfile& profile);
    void removeFocusProfile(std::string_view id);
    std::vector<RecordedKeyboardShortcut> listKeyboardShortcuts();
    RecordedKeyboardShortcut keyboardShortcut(std::string_view id);
    void saveKeyboardShortcut(const RecordedKeyboardShortcut& shortcut);
    void removeKeyboardShortcut(std::string_view id);

  private:
    LocalAutomationProfileDocument loadDocument() const;
    void saveDocument(const LocalAutomationProfileDocument& document) const;
    // Refuses, with unsafeStoragePath, a link the private-folder rule refuses in place of the
    // store's folders and any link in place of its files (see isAcceptedStoragePath).
    void ensureSafeStoragePaths() const;

    std::filesystem::path rootURL_;
    std::filesystem::path documentURL_;
    std::mutex mutex_;
};

}  // namespace farvox::macro
