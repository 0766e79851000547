#include "ParlivoAI/ProgrammingTerm.h"

#include <array>
#include <cerrno>
#include <system_error>

#include "platform/core/Json.h"
#include "platform/core/PrivateFiles.h"
#include "platform/core/Text.h"

namespace farvox::ai {

namespace {

struct KindRow {
    ProgrammingTermKind kind;
    std::string_view raw;
    std::string_view displayKey;
};

constexpr std::array<KindRow, 6> kKinds{{
    {ProgrammingTermKind::systemName, "systemName", "post_dictation.term_kind.system_name"},
    {ProgrammingTermKind::projectName, "projectName", "post_dictation.term_kind.project_name"},
    {ProgrammingTermKind::branch, "branch", "post_dictation.term_kind.branch"},
    {ProgrammingTermKind::command, "command", "post_dictation.term_kind.command"},
    {ProgrammingTermKind::path, "path", "post_dictation.term_kind.path"},
    {ProgrammingTermKind::identifier, "identifier", "post_dictation.term_kind.identifier"},
}};

const KindRow& row(ProgrammingTermKind kind) {
    for (const auto& entry : kKinds) {
        if (entry.kind == kind) {
            return entry;
        }
    }
    return kKinds.back();
}

// A term file is a few kilobytes; anything beyond this is not one of ours.
constexpr std::size_t kMaxTermFileSize = 16 * 1024 * 1024;

}  // namespace

const std::vector<ProgrammingTermKind>& allProgrammingTermKinds() {
    static const std::vector<ProgrammingTermKind> kinds = [] {
        std::vector<ProgrammingTermKind> out;
        for (const auto& entry : kKinds) {
            out.push_back(entry.kind);
        }
        return out;
    }();
    return kinds;
}

std::string_view rawValue(ProgrammingTermKind kind) {
    return row(kind).raw;
}

std::string_view displayKey(ProgrammingTermKind kind) {
    return row(kind).displayKey;
}

std::optional<ProgrammingTermKind> programmingTermKindFromRawValue(std::string_view raw) {
    for (const auto& entry : kKinds) {
        if (entry.raw == raw) {
            return entry.kind;
        }
    }
    return std::nullopt;
}

void to_json(core::Json& json, const ProgrammingTerm& term) {
    json = core::Json{{"id", term.id},
                      {"canonicalText", term.canonicalText},
                      {"spokenAliases", term.spokenAliases},
                      {"kind", std::string(rawValue(term.kind))},
                      {"isCaseSensitive", term.isCaseSensitive},
                      {"isProtected", term.isProtected},
                      {"isEnabled", term.isEnabled}};
}

void from_json(const core::Json& json, ProgrammingTerm& term) {
    term.id = json.at("id").get<core::Uuid>();
    term.canonicalText = json.at("canonicalText").get<std::string>();
    term.spokenAliases = json.at("spokenAliases").get<std::vector<std::string>>();
    const auto kind = programmingTermKindFromRawValue(json.at("kind").get<std::string>());
    if (!kind) {
        throw core::Json::other_error::create(501, "unknown term kind", &json);
    }
    term.kind = *kind;
    term.isCaseSensitive = json.at("isCaseSensitive").get<bool>();
    term.isProtected = json.at("isProtected").get<bool>();
    term.isEnabled = json.at("isEnabled").get<bool>();
}

std::vector<std::string> splitSpokenAliases(std::string_view text) {
    static constexpr std::string_view kFullWidthComma = "\xEF\xBC\x8C";
    std::vector<std::string> aliases;
    std::size_t start = 0;
    auto take = [&](std::size_t end) {
        auto piece = core::trimWhiteSpace(text.substr(start, end - start));
        if (!piece.empty()) {
            aliases.push_back(std::move(piece));
        }
    };
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ',' || text[i] == '\n') {
            take(i);
            start = ++i;
        } else if (text.substr(i, kFullWidthComma.size()) == kFullWidthComma) {
            take(i);
            i += kFullWidthComma.size();
            start = i;
        } else {
            ++i;
        }
    }
    take(text.size());
    return aliases;
}

std::optional<ProgrammingTerm> makeProgrammingTerm(std::string_view canonicalText,
                                                   std::string_view aliasesText,
                                                   ProgrammingTermKind kind) {
    auto canonical = core::trimWhiteSpace(canonicalText);
    auto aliases = splitSpokenAliases(aliasesText);
    if (canonical.empty() || aliases.empty()) {
        return std::nullopt;
    }
    return ProgrammingTerm{
        core::Uuid::random(), std::move(canonical), std::move(aliases), kind, true, true, true};
}

std::filesystem::path ProgrammingTermStore::defaultFileURL(const std::filesystem::path& dataHome) {
    return dataHome / "Farvox" / "programming-terms-v1.json";
}

ProgrammingTermStore::ProgrammingTermStore(std::filesystem::path fileURL)
    : fileURL_(std::move(fileURL)) {
    std::optional<std::string> bytes;
    try {
        bytes = core::readFileBoundedIfExists(fileURL_, kMaxTermFileSize);
    } catch (const std::exception&) {
        setAsidePending_ = true;
        return;
    }
    if (!bytes) {
        return;
    }
    const auto document = core::parseJson(*bytes);
    try {
        if (!document || !document->is_object() ||
            document->at("formatVersion").get<std::int64_t>() != 1) {
            setAsidePending_ = true;
            return;
        }
        terms = document->at("terms").get<std::vector<ProgrammingTerm>>();
    } catch (const core::Json::exception&) {
        setAsidePending_ = true;
        terms.clear();
    }
}

void ProgrammingTermStore::add(ProgrammingTerm term) {
    if (core::trimWhiteSpace(term.canonicalText).empty() || term.spokenAliases.empty()) {
        return;
    }
    terms.push_back(std::move(term));
    save();
}

void ProgrammingTermStore::setEnabled(bool enabled, const core::Uuid& id) {
    for (auto& term : terms) {
        if (term.id == id) {
            term.isEnabled = enabled;
            save();
            return;
        }
    }
}

void ProgrammingTermStore::save() {
    std::filesystem::create_directories(fileURL_.parent_path());
    const core::Json document{{"formatVersion", 1}, {"terms", terms}};
    const std::string bytes = core::toPrettyJson(document);
    if (setAsidePending_) {
        // Keep what could not be read: the user may want it back.
        auto aside = fileURL_;
        aside += ".unreadable";
        std::error_code error;
        std::filesystem::rename(fileURL_, aside, error);
        if (error && error != std::errc::no_such_file_or_directory) {
            throw std::system_error(error, "cannot set the unreadable term file aside");
        }
        setAsidePending_ = false;
    }
    core::writeFileAtomically(fileURL_, bytes, 0644);
}

std::vector<ProgrammingTerm> ProgrammingTermStore::enabledTerms() const {
    std::vector<ProgrammingTerm> enabled;
    for (const auto& term : terms) {
        if (term.isEnabled) {
            enabled.push_back(term);
        }
    }
    return enabled;
}

}  // namespace farvox::ai
