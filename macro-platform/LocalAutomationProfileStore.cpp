/*
 * Keeps two lists of records, focus profiles and keyboard shortcuts, in one JSON file. A public
 * operation takes mutex_ and loads the whole document; a change edits one list in memory and
 * writes the whole document back, so nothing is cached between calls. loadDocument and
 * saveDocument take no lock themselves and rely on the caller holding mutex_. That mutex is not
 * recursive, so a public method must not call another one. Failures while decoding or writing are
 * turned into store errors.
 */
#include "macro-platform/LocalAutomationProfileStore.h"

#include <algorithm>
#include <utility>

#include "macro-platform/MacroPaths.h"
#include "macro-platform/MacroValidator.h"
#include "platform/core/Json.h"
#include "platform/core/PrivateFiles.h"

namespace farvox::macro {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using ProfileStoreError = LocalAutomationProfileStoreError;

std::vector<KeyboardModifier> RecordedKeyboardShortcut::effectiveModifiers() const {
    // The range includes both ends: 122 and 127 return the list untouched, while 123 and 126 go
    // through the filter, which keeps the order of the remaining modifiers.
    if (keyCode < 123 || keyCode > 126) {
        return modifiers;
    }
    std::vector<KeyboardModifier> kept;
    for (auto modifier : modifiers) {
        if (modifier != KeyboardModifier::function) {
            kept.push_back(modifier);
        }
    }
    return kept;
}

void to_json(Json& json, const RecordedKeyboardShortcut& v) {
    // Starting from an explicit array makes an empty list come out as [] and not null, which
    // from_json would refuse.
    Json modifiers = Json::array();
    for (auto modifier : v.modifiers) {
        modifiers.push_back(modifier);
    }
    json = Json{{"id", v.id},
                {"displayName", v.displayName},
                {"keyCode", v.keyCode},
                {"keyLabel", v.keyLabel},
                {"modifiers", std::move(modifiers)},
                {"createdAt", formatStoredDate(v.createdAt)},
                {"updatedAt", formatStoredDate(v.updatedAt)}};
}

// Fields are assigned as they are read, so a throw leaves v partly filled; use v only after a
// normal return.
void from_json(const Json& json, RecordedKeyboardShortcut& v) {
    v.id = json.at("id").get<std::string>();
    v.displayName = json.at("displayName").get<std::string>();
    const Json& keyCode = json.at("keyCode");
    // Integers from 0 to 65535 pass; 65536, -1 and a float such as 36.0 do not. The parser may
    // hold a number as unsigned, and one above INT64_MAX turns negative in the signed read, so it
    // is refused as well. Without the range check the cast below would silently cut the value to
    // 16 bits.
    if (!keyCode.is_number_integer() || keyCode.get<std::int64_t>() < 0 ||
        keyCode.get<std::int64_t>() > 65535 ||
        (keyCode.is_number_unsigned() && keyCode.get<std::uint64_t>() > 65535)) {
        throw std::invalid_argument("keyCode");
    }
    v.keyCode = static_cast<std::uint16_t>(keyCode.get<std::int64_t>());
    v.keyLabel = json.at("keyLabel").get<std::string>();
    const Json& modifiers = json.at("modifiers");
    // Iterating a JSON null yields nothing and iterating an object yields its values, so without
    // this check both could pass as a list.
    if (!modifiers.is_array()) {
        throw std::invalid_argument("modifiers");
    }
    // Drops what a reused v already held, since the loop appends.
    v.modifiers.clear();
    for (const auto& item : modifiers) {
        v.modifiers.push_back(item.get<KeyboardModifier>());
    }
    for (const char* key : {"createdAt", "updatedAt"}) {
        const auto date = parseStoredDate(json.at(key).get<std::string>());
        if (!date) {
            throw std::invalid_argument(key);
        }
        (std::string_view(key) == "createdAt" ? v.createdAt : v.updatedAt) = *date;
    }
}

ProfileStoreError ProfileStoreError::unsupportedFormatVersion(std::int64_t version) {
    ProfileStoreError e(Kind::unsupportedFormatVersion,
                        "不支持的本机 Profile 格式：" + std::to_string(version));
    e.version_ = version;
    return e;
}

// The message must be built before id is moved into text_, otherwise it would lose the id. The
// other factories that take a string follow the same order.
ProfileStoreError ProfileStoreError::focusProfileNotFound(std::string id) {
    ProfileStoreError e(Kind::focusProfileNotFound, "未找到输入框 Profile：" + id);
    e.text_ = std::move(id);
    return e;
}

ProfileStoreError ProfileStoreError::keyboardShortcutNotFound(std::string id) {
    ProfileStoreError e(Kind::keyboardShortcutNotFound, "未找到快捷键 Profile：" + id);
    e.text_ = std::move(id);
    return e;
}

ProfileStoreError ProfileStoreError::unsafeStoragePath(std::string name) {
    ProfileStoreError e(Kind::unsafeStoragePath, "本机私有存储路径不能是符号链接：" + name);
    e.text_ = std::move(name);
    return e;
}

ProfileStoreError ProfileStoreError::storageFailure(std::string detail) {
    ProfileStoreError e(Kind::storageFailure, "本机 Profile 存储失败：" + detail);
    e.text_ = std::move(detail);
    return e;
}

ProfileStoreError ProfileStoreError::invalidProfileID() {
    return ProfileStoreError(Kind::invalidProfileID, "Profile ID 必须为 1–128 位安全标识");
}

namespace {

// One text for the different reading failures, so the error does not tell a missing key from a
// file that is not JSON.
constexpr const char* kDamaged = "文件损坏或无法读取";
// The file holds only small records; a file beyond this is not ours.
constexpr std::size_t kDocumentLimit = 64 * 1024 * 1024;

// Called on saving alone. Lookups and removals take an id as it is, and a malformed one that
// matches no record ends as not found.
void validateProfileID(std::string_view id) {
    if (!isLocalKey(id)) {
        throw ProfileStoreError::invalidProfileID();
    }
}

// Turns parsed JSON into a document or throws; one bad record fails the whole document instead of
// being skipped. The version is just carried along here, and loadDocument compares it afterwards.
LocalAutomationProfileDocument decodeDocument(const Json& json) {
    if (!json.is_object()) {
        throw std::invalid_argument("root");
    }
    LocalAutomationProfileDocument document;
    const Json& version = json.at("formatVersion");
    // An unsigned value above INT64_MAX would become a negative version in the signed read below.
    if (!version.is_number_integer() ||
        (version.is_number_unsigned() && version.get<std::uint64_t>() > INT64_MAX)) {
        throw std::invalid_argument("formatVersion");
    }
    document.formatVersion = version.get<std::int64_t>();
    const Json& profiles = json.at("focusProfiles");
    const Json& shortcuts = json.at("keyboardShortcuts");
    if (!profiles.is_array() || !shortcuts.is_array()) {
        throw std::invalid_argument("arrays");
    }
    for (const auto& item : profiles) {
        document.focusProfiles.push_back(item.get<LearnedFocusProfile>());
    }
    for (const auto& item : shortcuts) {
        document.keyboardShortcuts.push_back(item.get<RecordedKeyboardShortcut>());
    }
    return document;
}

}  // namespace

// A path with a trailing slash has an empty filename, so "/a/b/" is stored as "/a/b";
// ensureSafeStoragePaths names the folder by that filename in its error. rootURL_ must stay
// declared before documentURL_, which is built from it.
LocalAutomationProfileStore::LocalAutomationProfileStore(fs::path rootURL)
    : rootURL_(rootURL.has_filename() ? std::move(rootURL) : rootURL.parent_path()),
      documentURL_(rootURL_ / "local-automation-profiles.json") {}

void LocalAutomationProfileStore::ensureSafeStoragePaths() const {
    for (const auto& [path, isFolder] :
         {std::pair{rootURL_, true}, std::pair{documentURL_, false}}) {
        if (!isAcceptedStoragePath(path, isFolder)) {
            throw ProfileStoreError::unsafeStoragePath(path.filename().string());
        }
    }
}

LocalAutomationProfileDocument LocalAutomationProfileStore::loadDocument() const {
    ensureSafeStoragePaths();
    // A missing file counts as an empty document of the current version, so the first save needs
    // no setup step.
    if (!fs::exists(documentURL_)) {
        return {};
    }
    LocalAutomationProfileDocument document;
    try {
        const auto json = core::parseJson(core::readFileBounded(documentURL_, kDocumentLimit));
        if (!json) {
            throw std::invalid_argument("json");
        }
        document = decodeDocument(*json);
    } catch (const core::FileError& error) {
        // A link met by the read itself gives the same error as the check at the top, not the
        // general damage text.
        if (error.kind() == core::FileError::Kind::symbolicLink) {
            throw ProfileStoreError::unsafeStoragePath(documentURL_.filename().string());
        }
        throw ProfileStoreError::storageFailure(kDamaged);
    } catch (const std::exception&) {
        throw ProfileStoreError::storageFailure(kDamaged);
    }
    // Stays outside the try block: inside it, the std::exception handler would catch this error
    // and turn it into storageFailure.
    if (document.formatVersion != LocalAutomationProfileDocument::currentFormatVersion) {
        throw ProfileStoreError::unsupportedFormatVersion(document.formatVersion);
    }
    return document;
}

void LocalAutomationProfileStore::saveDocument(
    const LocalAutomationProfileDocument& document) const {
    ensureSafeStoragePaths();
    try {
        // The folder has to exist before the cleanup looks into it and the new file is written
        // there.
        createFolderIfMissing(rootURL_);
        core::removeStaleAtomicTemporaries(rootURL_, core::SystemClock::shared().now(),
                                           documentURL_.filename().string());
        Json profiles = Json::array();
        for (const auto& profile : document.focusProfiles) {
            profiles.push_back(profile);
        }
        Json shortcuts = Json::array();
        for (const auto& shortcut : document.keyboardShortcuts) {
            shortcuts.push_back(shortcut);
        }
        const Json json{{"focusProfiles", std::move(profiles)},
                        {"formatVersion", document.formatVersion},
                        {"keyboardShortcuts", std::move(shortcuts)}};
        // The new file gets 0600 before it replaces the old one.
        core::writeFileAtomically(documentURL_, core::toPrettyJson(json), 0600);
    } catch (const ProfileStoreError&) {
        // Store errors derive from std::exception, so without this handler the next one would wrap
        // them and their kind would be lost.
        throw;
    } catch (const std::exception& error) {
        throw ProfileStoreError::storageFailure(error.what());
    }
}

namespace {

// Compares ids as plain strings, so "10" comes before "9". Records that share an id keep their
// order from the file.
template <typename Record>
std::vector<Record> sortedByID(std::vector<Record> records) {
    std::stable_sort(records.begin(), records.end(),
                     [](const auto& a, const auto& b) { return a.id < b.id; });
    return records;
}

// Replaces the first record with the same id at its place in the list, or appends a new one at the
// end.
template <typename Record>
void insertOrReplace(std::vector<Record>& records, const Record& record) {
    const auto found = std::find_if(records.begin(), records.end(),
                                    [&](const auto& r) { return r.id == record.id; });
    if (found != records.end()) {
        *found = record;
    } else {
        records.push_back(record);
    }
}

}  // namespace

std::vector<LearnedFocusProfile> LocalAutomationProfileStore::listFocusProfiles() {
    std::lock_guard lock(mutex_);
    return sortedByID(loadDocument().focusProfiles);
}

LearnedFocusProfile LocalAutomationProfileStore::focusProfile(std::string_view id) {
    std::lock_guard lock(mutex_);
    // The range is a direct member of the temporary document, which keeps that document alive for
    // the whole loop. A helper function returning a reference into it would not do so under the
    // rules before C++23. The document is discarded afterwards, so the match can be moved out.
    for (auto& profile : loadDocument().focusProfiles) {
        if (profile.id == id) {
            return std::move(profile);
        }
    }
    throw ProfileStoreError::focusProfileNotFound(std::string(id));
}

void LocalAutomationProfileStore::saveFocusProfile(const LearnedFocusProfile& profile) {
    // The lock is held from the read to the write; otherwise two saves through this store could
    // load the same document and the later write would drop the earlier record.
    std::lock_guard lock(mutex_);
    validateProfileID(profile.id);
    auto document = loadDocument();
    insertOrReplace(document.focusProfiles, profile);
    saveDocument(document);
}

void LocalAutomationProfileStore::removeFocusProfile(std::string_view id) {
    std::lock_guard lock(mutex_);
    auto document = loadDocument();
    // Removes whatever records carry the id. With no match it throws before saving, so the file is
    // not rewritten.
    if (std::erase_if(document.focusProfiles, [&](const auto& p) { return p.id == id; }) == 0) {
        throw ProfileStoreError::focusProfileNotFound(std::string(id));
    }
    saveDocument(document);
}

std::vector<RecordedKeyboardShortcut> LocalAutomationProfileStore::listKeyboardShortcuts() {
    std::lock_guard lock(mutex_);
    return sortedByID(loadDocument().keyboardShortcuts);
}

RecordedKeyboardShortcut LocalAutomationProfileStore::keyboardShortcut(std::string_view id) {
    std::lock_guard lock(mutex_);
    for (auto& shortcut : loadDocument().keyboardShortcuts) {
        if (shortcut.id == id) {
            return std::move(shortcut);
        }
    }
    throw ProfileStoreError::keyboardShortcutNotFound(std::string(id));
}

void LocalAutomationProfileStore::saveKeyboardShortcut(const RecordedKeyboardShortcut& shortcut) {
    std::lock_guard lock(mutex_);
    validateProfileID(shortcut.id);
    auto document = loadDocument();
    // Shortcuts are matched against their own list, so a shortcut and a focus profile may share an
    // id without replacing each other.
    insertOrReplace(document.keyboardShortcuts, shortcut);
    saveDocument(document);
}

void LocalAutomationProfileStore::removeKeyboardShortcut(std::string_view id) {
    std::lock_guard lock(mutex_);
    auto document = loadDocument();
    if (std::erase_if(document.keyboardShortcuts, [&](const auto& s) { return s.id == id; }) == 0) {
        throw ProfileStoreError::keyboardShortcutNotFound(std::string(id));
    }
    saveDocument(document);
}

}  // namespace farvox::macro
