#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "macro-platform/MacroCodec.h"
#include "macro-platform/MacroModel.h"
#include "macro-platform/MacroValidator.h"
#include "platform/core/Clock.h"
#include "platform/core/Uuid.h"

namespace farvox::macro {

struct MacroLibraryDocument {
    static constexpr std::int64_t currentFormatVersion = 1;
    std::int64_t formatVersion = currentFormatVersion;
    std::vector<MacroDefinition> definitions;
    friend bool operator==(const MacroLibraryDocument&, const MacroLibraryDocument&) = default;
};

struct MacroLibrarySnapshot {
    core::Uuid snapshotID;
    core::WallTime createdAt;
    std::string reason;
    MacroLibraryDocument library;
    friend bool operator==(const MacroLibrarySnapshot&, const MacroLibrarySnapshot&) = default;
};

class MacroLibraryStoreError : public std::exception {
  public:
    enum class Kind {
        libraryTooLarge,
        unsafeStoragePath,
        unsupportedFormatVersion,
        immutableVersionConflict,
        macroNotFound,
        invalidLibrary,
        storageFailure,
        invalidSnapshotReason,
    };

    static MacroLibraryStoreError libraryTooLarge(std::int64_t maximumBytes);
    static MacroLibraryStoreError unsafeStoragePath(std::string name);
    static MacroLibraryStoreError unsupportedFormatVersion(std::int64_t version);
    static MacroLibraryStoreError immutableVersionConflict(MacroReference reference);
    static MacroLibraryStoreError macroNotFound(MacroReference reference);
    static MacroLibraryStoreError invalidLibrary(std::vector<MacroValidationIssue> issues);
    static MacroLibraryStoreError storageFailure(std::string message);
    static MacroLibraryStoreError invalidSnapshotReason();

    Kind kind() const { return kind_; }
    std::int64_t number() const { return number_; }
    const std::string& text() const { return text_; }
    const MacroReference& reference() const { return reference_; }
    const std::vector<MacroValidationIssue>& issues() const { return issues_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const MacroLibraryStoreError& a, const MacroLibraryStoreError& b);

  private:
    explicit MacroLibraryStoreError(Kind kind) : kind_(kind) {}
    Kind kind_;
    std::int64_t number_ = 0;
    std::string text_;
    MacroReference reference_;
    std::vector<MacroValidationIssue> issues_;
    std::string description_;
};

// The user's macros in "library.json" under the root folder, with immutable published
// (macroID, version) pairs and a snapshot in "snapshots" before every change. Operations run
// one at a time; every one reads the file again. Files are written atomically and privately;
// before each write the store removes from the folder it writes in the temporary files of writes
// that were killed mid-way, once they are a minute old by its clock.
class MacroLibraryStore {
  public:
    static constexpr std::size_t maximumLibraryBytes = 4194304;

    MacroLibraryStore(std::filesystem::path rootURL, const core::Clock& clock,
                      MacroCodec codec = {});

    const std::filesystem::path& rootURL() const { return rootURL_; }

    std::vector<MacroDefinition> list();
    MacroDefinition definition(const MacroReference& reference);
    std::optional<MacroDefinition> latestDefinition(std::string_view macroID);
    MacroReference importDefinition(const MacroDefinition& definition,
                                    std::string_view snapshotReason);
    MacroReference importData(std::string_view bytes, std::string_view snapshotReason);
    std::string exportDefinition(const MacroReference& reference);
    std::string exportLibrary();
    void importLibrary(std::string_view bytes, std::string_view snapshotReason);
    bool deleteMacro(std::string_view macroID, std::string_view snapshotReason);
    MacroLibrarySnapshot createSnapshot(std::string_view reason);
    std::vector<MacroLibrarySnapshot> listSnapshots();
    void restoreSnapshot(const core::Uuid& snapshotID);

    // Order of version texts: numeric pieces compared one by one, a prefix is smaller.
    static int compareVersions(std::string_view a, std::string_view b);

  private:
    // Refuses, with unsafeStoragePath, a link the private-folder rule refuses in place of the
    // store's folders and any link in place of its files (see isAcceptedStoragePath).
    void ensureSafeStoragePaths() const;
    MacroLibraryDocument load() const;
    MacroLibraryDocument decodeLibrary(std::string_view bytes) const;
    void checkLibrary(const MacroLibraryDocument& library) const;
    // The library check, then the bytes of "library.json"; refuses a library over the cap.
    std::string encodeLibrary(const MacroLibraryDocument& library) const;
    void writeLibrary(std::string_view bytes) const;
    MacroLibrarySnapshot writeSnapshot(const MacroLibraryDocument& library,
                                       std::string_view reason) const;
    std::vector<MacroLibrarySnapshot> readSnapshots() const;

    std::filesystem::path rootURL_;
    std::filesystem::path libraryURL_;
    std::filesystem::path snapshotsURL_;
    const core::Clock& clock_;
    MacroCodec codec_;
    std::mutex mutex_;
};

}  // namespace farvox::macro
