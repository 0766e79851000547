#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ParlivoMacroFarvox/ButtonProfileModel.h"

// "button-profiles.json": every button profile, selection and application rule in one document,
// its reading (version check, a default for a first start, repairs) and its private, atomic
// writing, with copies in "button-profile-snapshots" before destructive changes.
namespace farvox::macrofarvox {

struct FarvoxButtonProfileDocument {
    static constexpr std::int64_t currentFormatVersion = 1;
    std::int64_t formatVersion = currentFormatVersion;
    std::vector<FarvoxButtonProfile> profiles;
    std::vector<FarvoxButtonProfileSelection> selections;
    std::vector<FarvoxApplicationProfileRule> applicationRules;
    friend bool operator==(const FarvoxButtonProfileDocument&,
                           const FarvoxButtonProfileDocument&) = default;
};

// The document declares a format this program does not know.
class FarvoxButtonProfilePersistenceError : public std::runtime_error {
  public:
    explicit FarvoxButtonProfilePersistenceError(std::int64_t version);
    std::int64_t version() const { return version_; }
    friend bool operator==(const FarvoxButtonProfilePersistenceError& a,
                           const FarvoxButtonProfilePersistenceError& b) {
        return a.version_ == b.version_;
    }

  private:
    std::int64_t version_;
};

namespace FarvoxButtonProfileCodec {

// The file's bytes (none: there is no file) as a repaired document. Throws
// ButtonProfileDecodingError or FarvoxButtonProfilePersistenceError. Without a file the default
// document's profile takes `defaultProfileID`.
FarvoxButtonProfileDocument decode(const std::optional<std::string>& bytes,
                                   const core::Uuid& defaultProfileID);
// One global "Default" profile with a generated name, chosen by hand; no rules.
FarvoxButtonProfileDocument defaultDocument(const core::Uuid& profileID);
// Drops tv bindings, adds a missing global profile, drops rules and selections that point to no
// profile, and adds a manual selection for every remote that owns profiles but has none.
FarvoxButtonProfileDocument normalized(FarvoxButtonProfileDocument document);
// Pretty-printed, keys sorted at every level.
std::string encode(const FarvoxButtonProfileDocument& document);

}  // namespace FarvoxButtonProfileCodec

// Writes whole files; the default replaces the file atomically with mode 0600.
using ButtonProfileFileWriter =
    std::function<void(const std::filesystem::path& file, std::string_view bytes)>;
ButtonProfileFileWriter atomicPrivateFileWriter();

// The document's files below the engine's folder.
class ButtonProfileFiles {
  public:
    // Read like the sibling stores: no symbolic link, nothing over this size.
    static constexpr std::size_t maximumDocumentBytes = 4194304;

    explicit ButtonProfileFiles(std::filesystem::path rootURL,
                                ButtonProfileFileWriter writer = atomicPrivateFileWriter());

    const std::filesystem::path& rootURL() const { return rootURL_; }
    const std::filesystem::path& documentURL() const { return documentURL_; }
    std::filesystem::path snapshotsURL() const;

    // The decoded document, or the default one when there is no file. Writes nothing. Throws
    // core::FileError, ButtonProfileDecodingError or FarvoxButtonProfilePersistenceError.
    FarvoxButtonProfileDocument load(const core::Uuid& defaultProfileID) const;
    // Creates the folder (0700) when missing, then replaces the document. Throws on failure.
    void write(const FarvoxButtonProfileDocument& document) const;
    // A new file "<reason>-<lower-case uuid>.json" in the snapshot folder holding the document.
    // The reason is one of our own names ([A-Za-z0-9._-]+). Returns the file. Throws on failure.
    std::filesystem::path writeSnapshot(std::string_view reason,
                                        const FarvoxButtonProfileDocument& document) const;
    // Keeps a copy of the document file as it is, whatever its content, under the reason; does
    // nothing when there is no regular file. Throws on failure.
    void preserveDocumentFile(std::string_view reason) const;

  private:
    std::filesystem::path rootURL_;
    std::filesystem::path documentURL_;
    ButtonProfileFileWriter writer_;
};

}  // namespace farvox::macrofarvox
