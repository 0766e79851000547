#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/JsonFwd.h"
#include "platform/core/Uuid.h"

namespace farvox::ai {

// What sort of name a term is. The raw values are stored in the term file and sent to the
// service; the order is the order of the kind picker.
enum class ProgrammingTermKind { systemName, projectName, branch, command, path, identifier };

const std::vector<ProgrammingTermKind>& allProgrammingTermKinds();
std::string_view rawValue(ProgrammingTermKind kind);
std::optional<ProgrammingTermKind> programmingTermKindFromRawValue(std::string_view raw);
// The text key under which the settings page shows the kind.
std::string_view displayKey(ProgrammingTermKind kind);

// A name the user dictates that the recogniser rarely spells right: its exact written form and
// the ways it is spoken.
struct ProgrammingTerm {
    core::Uuid id;
    std::string canonicalText;
    std::vector<std::string> spokenAliases;
    ProgrammingTermKind kind = ProgrammingTermKind::identifier;
    bool isCaseSensitive = true;
    bool isProtected = true;
    bool isEnabled = true;

    friend bool operator==(const ProgrammingTerm&, const ProgrammingTerm&) = default;
};

// Term objects carry exactly seven keys, all required when reading; other keys are ignored.
void to_json(core::Json& json, const ProgrammingTerm& term);
void from_json(const core::Json& json, ProgrammingTerm& term);

// Splits the aliases field at ",", "，" (U+FF0C) and line feeds; pieces are trimmed and empty
// ones dropped, the rest keep their order.
std::vector<std::string> splitSpokenAliases(std::string_view text);

// A new term from the user's input (trimmed canonical text, split aliases; case-sensitive,
// protected and enabled), or nothing when the canonical text is blank or no alias remains.
std::optional<ProgrammingTerm> makeProgrammingTerm(std::string_view canonicalText,
                                                   std::string_view aliasesText,
                                                   ProgrammingTermKind kind);

// The user's list of terms and the file "programming-terms-v1.json" that keeps it. The file is
// read once, when the store is made; after that the list in memory is the truth. Used on one
// thread.
class ProgrammingTermStore {
  public:
    // <data home>/Farvox/programming-terms-v1.json
    static std::filesystem::path defaultFileURL(const std::filesystem::path& dataHome);

    // Loads the list at once; a missing, unreadable or undecodable file, or another format
    // version, gives an empty list. Such a file (other than a missing one) is moved aside to
    // "<name>.unreadable" before the first save replaces it, so nothing the user had is lost.
    explicit ProgrammingTermStore(std::filesystem::path fileURL);

    const std::filesystem::path& fileURL() const { return fileURL_; }
    std::vector<ProgrammingTerm> terms;

    // Appends the term and saves, unless its canonical text is blank or it has no alias.
    void add(ProgrammingTerm term);
    // Sets isEnabled of the first term with that identifier and saves; an unknown identifier
    // changes nothing.
    void setEnabled(bool enabled, const core::Uuid& id);
    // Writes the whole list atomically; throws core::FileError (or std::system_error) when the
    // folder cannot be made or the file cannot be written. The list in memory is kept either way.
    void save();

    // The enabled terms in list order, as the coordinator receives them.
    std::vector<ProgrammingTerm> enabledTerms() const;

  private:
    std::filesystem::path fileURL_;
    bool setAsidePending_ = false;
};

}  // namespace farvox::ai
