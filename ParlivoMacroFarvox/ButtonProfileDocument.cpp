/*
 * Turns the button-profile JSON document into checked structures in memory and back, and stores it
 * on disk. On loading, decode checks the declared version before it reads the entries, and
 * normalized then repairs the links between profiles, selections and rules. On saving, encode
 * makes the text and the injected writer puts it in place. Nothing is cached between calls, so
 * repairs made while loading last only if the caller writes the document back.
 */
#include "ParlivoMacroFarvox/ButtonProfileDocument.h"

#include <set>

#include <sys/stat.h>

#include "macro-platform/MacroPaths.h"
#include "macro-platform/MacroText.h"
#include "platform/core/Json.h"
#include "platform/core/PrivateFiles.h"

namespace farvox::macrofarvox {

FarvoxButtonProfilePersistenceError::FarvoxButtonProfilePersistenceError(std::int64_t version)
    : std::runtime_error("The button-profile document has the unsupported format " +
                         std::to_string(version) + "."),
      version_(version) {}

namespace FarvoxButtonProfileCodec {

namespace {

FarvoxButtonProfile generatedDefaultProfile(const core::Uuid& id) {
    return FarvoxButtonProfile::make(id, std::nullopt, "Default", true, {},
                                     FarvoxButtonProfileSource::local);
}

// Both profile ids name the same profile, so that one profile's existence is enough for normalized
// to keep the selection. An empty remote makes it the selection for the global profiles.
FarvoxButtonProfileSelection manualSelection(std::optional<core::Uuid> remote,
                                             const core::Uuid& profile) {
    return FarvoxButtonProfileSelection{remote, FarvoxButtonProfileMode::manual, profile, profile};
}

// A missing key is an error, not an empty list. Errors from the reader pass through, so one bad
// element rejects the whole document instead of being skipped.
template <typename T>
std::vector<T> array(const core::Json& json, const char* key, T (*read)(const core::Json&)) {
    const auto found = json.find(key);
    if (found == json.end()) {
        throw ButtonProfileDecodingError(std::string("missing key \"") + key + "\"");
    }
    if (!found->is_array()) {
        throw ButtonProfileDecodingError(std::string("\"") + key + "\" is not an array");
    }
    std::vector<T> out;
    out.reserve(found->size());
    for (const auto& element : *found) {
        out.push_back(read(element));
    }
    return out;
}

}  // namespace

// The profile and its selection come as a pair and already meet the rules that normalized
// enforces, so decode returns this document without passing it through there.
FarvoxButtonProfileDocument defaultDocument(const core::Uuid& profileID) {
    FarvoxButtonProfileDocument document;
    document.profiles.push_back(generatedDefaultProfile(profileID));
    document.selections.push_back(manualSelection(std::nullopt, profileID));
    return document;
}

FarvoxButtonProfileDocument normalized(FarvoxButtonProfileDocument document) {
    for (auto& profile : document.profiles) {
        profile.bindings = FarvoxButtonProfile::sanitizedBindings(std::move(profile.bindings));
    }
    const bool hasGlobal = std::any_of(document.profiles.begin(), document.profiles.end(),
                                       [](const auto& p) { return !p.remoteProfileID; });
    // The id is random and loading writes nothing, so it differs on each load until the caller
    // saves the document. The selection must carry the same id as the profile.
    if (!hasGlobal) {
        const auto id = core::Uuid::random();
        document.profiles.push_back(generatedDefaultProfile(id));
        document.selections.push_back(manualSelection(std::nullopt, id));
    }
    // Gathered only after the global profile may have been added. Any earlier, the selection just
    // made for it would be dropped below as pointing to no profile.
    std::set<core::Uuid> ids;
    for (const auto& profile : document.profiles) {
        ids.insert(profile.id);
    }
    std::erase_if(document.applicationRules, [&](const auto& rule) {
        return !ids.contains(rule.buttonProfileID) || rule.bundleIdentifier.empty();
    });
    // Runs before the coverage check, so a remote that loses its last selection here gets a new
    // one further down. One unknown id of the two is enough to drop the selection.
    std::erase_if(document.selections, [&](const auto& selection) {
        return !ids.contains(selection.manualProfileID) ||
               !ids.contains(selection.defaultProfileID);
    });
    // The owners in order of first appearance, without duplicates. The empty value takes part like
    // a remote: profiles owned by none, R, none and R give two entries, none and R.
    std::vector<std::optional<core::Uuid>> remotes;
    for (const auto& profile : document.profiles) {
        if (std::find(remotes.begin(), remotes.end(), profile.remoteProfileID) == remotes.end()) {
            remotes.push_back(profile.remoteProfileID);
        }
    }
    for (const auto& remote : remotes) {
        const bool covered =
            std::any_of(document.selections.begin(), document.selections.end(),
                        [&](const auto& selection) { return selection.remoteProfileID == remote; });
        if (!covered) {
            // The search cannot fail, since the remote was taken from one of these profiles, so
            // the result is read unchecked. With profiles A and B of remote R and no selection for
            // R, A becomes both its manual and its default profile.
            const auto first = std::find_if(
                document.profiles.begin(), document.profiles.end(),
                [&](const auto& profile) { return profile.remoteProfileID == remote; });
            document.selections.push_back(manualSelection(remote, first->id));
        }
    }
    return document;
}

FarvoxButtonProfileDocument decode(const std::optional<std::string>& bytes,
                                   const core::Uuid& defaultProfileID) {
    // Only absent bytes give the default. An empty file still counts as present, and its bytes go
    // to the parser.
    if (!bytes) {
        return defaultDocument(defaultProfileID);
    }
    core::Json json;
    // Parser errors are turned into the decoding error, so callers need not know the JSON layer's
    // own exception type.
    try {
        json = core::parseJsonOrThrow(*bytes);
    } catch (const core::JsonParseError& error) {
        throw ButtonProfileDecodingError(std::string("not a JSON document: ") + error.what());
    }
    if (!json.is_object()) {
        throw ButtonProfileDecodingError("the document is not an object");
    }
    // Checked before the arrays are read, so a document in another format is reported by its
    // version and not by the first key that happens to differ.
    const auto version = json.find("formatVersion");
    if (version == json.end()) {
        throw ButtonProfileDecodingError("missing key \"formatVersion\"");
    }
    if (!version->is_number_integer()) {
        throw ButtonProfileDecodingError("\"formatVersion\" is not an integer");
    }
    // An unsigned number above the signed range is clamped, as a plain conversion would wrap it:
    // 18446744073709551615 would turn into -1, but is reported as 9223372036854775807.
    const auto declared = version->is_number_unsigned() && version->get<std::uint64_t>() >
                                                               static_cast<std::uint64_t>(INT64_MAX)
                              ? INT64_MAX
                              : version->get<std::int64_t>();
    if (declared != FarvoxButtonProfileDocument::currentFormatVersion) {
        throw FarvoxButtonProfilePersistenceError(declared);
    }
    // formatVersion keeps its initial value, which the check above has shown to equal the declared
    // one.
    FarvoxButtonProfileDocument document;
    document.applicationRules = array(json, "applicationRules", &ruleFromJson);
    document.profiles = array(json, "profiles", &profileFromJson);
    document.selections = array(json, "selections", &selectionFromJson);
    return normalized(std::move(document));
}

std::string encode(const FarvoxButtonProfileDocument& document) {
    core::Json json = core::Json::object();
    json["formatVersion"] = document.formatVersion;
    // The reference points into json and is used up before the next key is added, as are the two
    // below.
    auto& profiles = json["profiles"] = core::Json::array();
    for (const auto& profile : document.profiles) {
        profiles.push_back(toJson(profile));
    }
    auto& selections = json["selections"] = core::Json::array();
    for (const auto& selection : document.selections) {
        selections.push_back(toJson(selection));
    }
    auto& rules = json["applicationRules"] = core::Json::array();
    for (const auto& rule : document.applicationRules) {
        rules.push_back(toJson(rule));
    }
    return core::toPrettyJson(json);
}

}  // namespace FarvoxButtonProfileCodec

ButtonProfileFileWriter atomicPrivateFileWriter() {
    return [](const std::filesystem::path& file, std::string_view bytes) {
        core::writeFileAtomically(file, bytes, 0600);
    };
}

// documentURL_ is built from the member rootURL_, because the parameter has been moved from by
// then. This relies on rootURL_ being declared before documentURL_ in the class.
ButtonProfileFiles::ButtonProfileFiles(std::filesystem::path rootURL,
                                       ButtonProfileFileWriter writer)
    : rootURL_(std::move(rootURL)),
      documentURL_(rootURL_ / "button-profiles.json"),
      writer_(std::move(writer)) {}

std::filesystem::path ButtonProfileFiles::snapshotsURL() const {
    return rootURL_ / "button-profile-snapshots";
}

FarvoxButtonProfileDocument ButtonProfileFiles::load(const core::Uuid& defaultProfileID) const {
    return FarvoxButtonProfileCodec::decode(
        core::readFileBoundedIfExists(documentURL_, maximumDocumentBytes), defaultProfileID);
}

void ButtonProfileFiles::write(const FarvoxButtonProfileDocument& document) const {
    macro::createFolderIfMissing(rootURL_);
    // The text is complete before the writer is called, so a failure while encoding leaves the
    // stored document untouched.
    writer_(documentURL_, FarvoxButtonProfileCodec::encode(document));
}

std::filesystem::path ButtonProfileFiles::writeSnapshot(
    std::string_view reason, const FarvoxButtonProfileDocument& document) const {
    // The pattern admits no slash, so the reason cannot lead into another folder, and it needs at
    // least one character.
    if (!macro::text::matchesWhole("[A-Za-z0-9._-]+", reason)) {
        throw std::invalid_argument("snapshot reasons are plain names");
    }
    macro::createFolderIfMissing(snapshotsURL());
    // The random part keeps snapshots with the same reason apart: "import" gives a new
    // "import-<uuid>.json" each time.
    const auto file = snapshotsURL() /
                      (std::string(reason) + "-" + core::Uuid::random().toLowerString() + ".json");
    writer_(file, FarvoxButtonProfileCodec::encode(document));
    return file;
}

void ButtonProfileFiles::preserveDocumentFile(std::string_view reason) const {
    // lstat does not follow a symbolic link, so a link in the document's place is not a regular
    // file and is left alone.
    struct stat info {};
    if (::lstat(documentURL_.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return;
    }
    macro::createFolderIfMissing(snapshotsURL());
    const auto file = snapshotsURL() /
                      (std::string(reason) + "-" + core::Uuid::random().toLowerString() + ".json");
    // Copies the bytes without decoding them, so a document that decode rejects can be kept too.
    // An existing target would make this throw instead of being overwritten.
    std::filesystem::copy_file(documentURL_, file);
    // The copy's mode is set to exactly 0600, whatever mode the document file had.
    std::filesystem::permissions(
        file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace farvox::macrofarvox
