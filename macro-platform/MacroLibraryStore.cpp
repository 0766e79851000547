/*
 * Keeps a macro library as one JSON file and copies of its earlier states as separate snapshot
 * files. A change runs in a fixed order: load and check the stored library, build the new one in
 * memory, encode it, write a snapshot of the old state where one is due, and replace the library
 * file last. Encoding comes before the writes, so a refused library leaves the disk as it was.
 * Disk access happens with mutex_ held; the private helpers rely on this and do not lock, since
 * the mutex is not recursive. Failures found by the store itself are thrown as LibraryError, whose
 * kind tells the cases apart.
 */
#include "macro-platform/MacroLibraryStore.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "macro-platform/MacroPaths.h"
#include "macro-platform/MacroText.h"
#include "platform/core/Iso8601.h"
#include "platform/core/Json.h"
#include "platform/core/PrivateFiles.h"

namespace farvox::macro {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using LibraryError = MacroLibraryStoreError;

// ---------------------------------------------------------------------------------------------
// Errors

LibraryError LibraryError::libraryTooLarge(std::int64_t maximumBytes) {
    LibraryError e(Kind::libraryTooLarge);
    e.number_ = maximumBytes;
    e.description_ = "宏库超过 " + std::to_string(maximumBytes) + " 字节上限";
    return e;
}

LibraryError LibraryError::unsafeStoragePath(std::string name) {
    LibraryError e(Kind::unsafeStoragePath);
    // The message is built before name is moved into text_, because the move leaves name with
    // unspecified content. The factories below that move a reference, a list or a message keep the
    // same order.
    e.description_ = "宏库存储路径不能是符号链接：" + name;
    e.text_ = std::move(name);
    return e;
}

LibraryError LibraryError::unsupportedFormatVersion(std::int64_t version) {
    LibraryError e(Kind::unsupportedFormatVersion);
    e.number_ = version;
    e.description_ = "不支持的宏库格式版本：" + std::to_string(version);
    return e;
}

LibraryError LibraryError::immutableVersionConflict(MacroReference reference) {
    LibraryError e(Kind::immutableVersionConflict);
    e.description_ = "宏 " + reference.macroID + "@" + reference.version +
                     " 已存在且内容不同；已发布版本不可覆盖";
    e.reference_ = std::move(reference);
    return e;
}

LibraryError LibraryError::macroNotFound(MacroReference reference) {
    LibraryError e(Kind::macroNotFound);
    e.description_ = "未找到宏 " + reference.macroID + "@" + reference.version;
    e.reference_ = std::move(reference);
    return e;
}

LibraryError LibraryError::invalidLibrary(std::vector<MacroValidationIssue> issues) {
    LibraryError e(Kind::invalidLibrary);
    // One line per issue with no newline at the end: two issues give "first\nsecond", and an empty
    // list gives an empty description.
    for (std::size_t i = 0; i < issues.size(); ++i) {
        e.description_ += (i > 0 ? "\n" : "") + issues[i].description();
    }
    e.issues_ = std::move(issues);
    return e;
}

LibraryError LibraryError::storageFailure(std::string message) {
    LibraryError e(Kind::storageFailure);
    e.description_ = "存储失败：" + message;
    e.text_ = std::move(message);
    return e;
}

LibraryError LibraryError::invalidSnapshotReason() {
    LibraryError e(Kind::invalidSnapshotReason);
    e.description_ = "快照原因不能为空或超过 120 个字符";
    return e;
}

// description_ is left out because the factories derive it from the kind and the fields compared
// here. A new field that tells two errors apart has to be added to this comparison.
bool operator==(const LibraryError& a, const LibraryError& b) {
    return a.kind_ == b.kind_ && a.number_ == b.number_ && a.text_ == b.text_ &&
           a.reference_ == b.reference_ && a.issues_ == b.issues_;
}

// ---------------------------------------------------------------------------------------------
// JSON forms

namespace {

// Shared by the library file, the export and the snapshots, so a change of form here reaches all
// three. Definitions keep the order they have in memory. The two keys must stay the ones
// decodeLibrary accepts, as it refuses others.
Json libraryJson(const MacroLibraryDocument& library) {
    Json definitions = Json::array();
    for (const auto& definition : library.definitions) {
        definitions.push_back(definition);
    }
    return Json{{"definitions", std::move(definitions)}, {"formatVersion", library.formatVersion}};
}

// The time has whole seconds only, so two snapshots of the same second are told apart by the ID in
// the name. Reading never parses this name: time and ID are taken from the JSON inside.
std::string snapshotFileName(const MacroLibrarySnapshot& snapshot) {
    return core::formatIso8601WholeSeconds(snapshot.createdAt) + "-" +
           snapshot.snapshotID.toLowerString() + ".json";
}

// Ordinary reading of a stored snapshot: the four keys required, others ignored, whole-second
// dates. Throws on any fault.
MacroLibrarySnapshot decodeSnapshot(const Json& json) {
    MacroLibrarySnapshot snapshot;
    const std::string created = json.at("createdAt").get<std::string>();
    const auto date = core::parseIso8601(created);
    // The parser's success is not enough: a text with a fraction of a second is refused too,
    // because writeSnapshot stores whole seconds.
    if (!date || created.find('.') != std::string::npos) {
        throw std::runtime_error("createdAt");
    }
    snapshot.createdAt = *date;
    const auto id = core::Uuid::parse(json.at("snapshotID").get<std::string>());
    if (!id) {
        throw std::runtime_error("snapshotID");
    }
    snapshot.snapshotID = *id;
    snapshot.reason = json.at("reason").get<std::string>();
    const Json& library = json.at("library");
    const Json& version = library.at("formatVersion");
    if (!version.is_number_integer()) {
        throw std::runtime_error("formatVersion");
    }
    // The version number is read but not compared with the current one, so a snapshot in another
    // format can still be listed. restoreSnapshot refuses it later through checkLibrary.
    snapshot.library.formatVersion = version.get<std::int64_t>();
    const Json& definitions = library.at("definitions");
    if (!definitions.is_array()) {
        throw std::runtime_error("definitions");
    }
    for (const auto& definition : definitions) {
        snapshot.library.definitions.push_back(decodeMacroDefinition(definition));
    }
    return snapshot;
}

// Splits at dots and keeps the pieces that are whole 64-bit integers. Empty pieces, pieces with
// other characters and numbers that overflow are dropped without an error, so "1.x.3" gives {1,
// 3}, "2." gives {2}, and an empty text gives an empty list.
std::vector<std::int64_t> versionNumbers(std::string_view version) {
    std::vector<std::int64_t> numbers;
    std::size_t start = 0;
    while (start <= version.size()) {
        const auto dot = version.find('.', start);
        const auto piece = version.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (!piece.empty()) {
            std::string_view digits = piece;
            // std::from_chars accepts a leading minus but no plus, so the plus is taken off by
            // hand: "+4" gives 4.
            if (digits.front() == '+') {
                digits.remove_prefix(1);
            }
            std::int64_t value = 0;
            const auto [end, ec] =
                std::from_chars(digits.data(), digits.data() + digits.size(), value);
            const bool signOnly = digits.empty() || digits == "-";
            // The whole piece has to be consumed. For "3beta" from_chars succeeds with 3 but stops
            // at the "b", so the end test is what drops the piece.
            if (!signOnly && ec == std::errc{} && end == digits.data() + digits.size()) {
                numbers.push_back(value);
            }
        }
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    return numbers;
}

// Compares the texts exactly, so "1.0" and "1.00" are different references although
// compareVersions puts them level.
bool sameReference(const MacroDefinition& d, const MacroReference& r) {
    return d.macroID == r.macroID && d.version == r.version;
}

}  // namespace

// Numbers are compared, not characters, so "1.10" comes after "1.9", and "1.2" comes before
// "1.2.0". A result of 0 does not mean equal texts: "1.x" and "1" both reduce to {1}. Use
// sameReference to test identity.
int MacroLibraryStore::compareVersions(std::string_view a, std::string_view b) {
    const auto x = versionNumbers(a);
    const auto y = versionNumbers(b);
    const auto order =
        std::lexicographical_compare_three_way(x.begin(), x.end(), y.begin(), y.end());
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// Store

MacroLibraryStore::MacroLibraryStore(fs::path rootURL, const core::Clock& clock, MacroCodec codec)
    : rootURL_(rootURL.has_filename() ? std::move(rootURL) : rootURL.parent_path()),
      libraryURL_(rootURL_ / "library.json"),
      snapshotsURL_(rootURL_ / "snapshots"),
      clock_(clock),
      codec_(codec) {}

void MacroLibraryStore::ensureSafeStoragePaths() const {
    for (const auto& [path, isFolder] : {std::pair{rootURL_, true}, std::pair{libraryURL_, false},
                                         std::pair{snapshotsURL_, true}}) {
        if (!isAcceptedStoragePath(path, isFolder)) {
            // Only the last component of the path goes into the error, not the full location on
            // disk.
            throw LibraryError::unsafeStoragePath(path.filename().string());
        }
    }
}

// Reads library bytes both from disk and from an import, so both meet the same size cap and
// structure rules. It does not validate the macros or look for duplicates; callers run
// checkLibrary on the result.
MacroLibraryDocument MacroLibraryStore::decodeLibrary(std::string_view bytes) const {
    if (bytes.size() > maximumLibraryBytes) {
        throw LibraryError::libraryTooLarge(static_cast<std::int64_t>(maximumLibraryBytes));
    }
    const auto parsed = core::parseJson(bytes);
    if (!parsed) {
        throw LibraryError::storageFailure("宏库 JSON 解码失败");
    }
    const Json& root = *parsed;
    const auto structure = [] {
        return LibraryError::storageFailure("宏库结构无效或包含未知字段");
    };
    if (!root.is_object() || root.empty()) {
        throw structure();
    }
    for (const auto& [key, value] : root.items()) {
        // An unknown key is refused rather than skipped: libraryJson writes only these two keys,
        // so anything else would vanish at the next write.
        if (key != "formatVersion" && key != "definitions") {
            throw structure();
        }
    }
    const auto version = root.find("formatVersion");
    const auto definitions = root.find("definitions");
    // In nlohmann::json, is_number_integer is also true for unsigned values. Without the extra
    // test 9223372036854775808, one above INT64_MAX, would pass and turn negative when read as a
    // signed number.
    if (version == root.end() || !version->is_number_integer() ||
        (version->is_number_unsigned() &&
         version->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) ||
        definitions == root.end() || !definitions->is_array()) {
        throw structure();
    }
    MacroLibraryDocument library;
    library.formatVersion = version->get<std::int64_t>();
    // Tested before the definitions are decoded, so a library in another format is reported by its
    // version and not as a damaged definition.
    if (library.formatVersion != MacroLibraryDocument::currentFormatVersion) {
        throw LibraryError::unsupportedFormatVersion(library.formatVersion);
    }
    for (const auto& element : *definitions) {
        if (!element.is_object() && !element.is_array()) {
            throw LibraryError::storageFailure("宏定义不是有效 JSON 对象");
        }
        // The codec takes text, so the parsed element is written out again for it. This sends
        // library entries through the same codec as a single macro given to importData.
        library.definitions.push_back(codec_.decode(core::toCompactJson(element)));
    }
    return library;
}

// Gathers the issues of all definitions before it throws, so the caller sees them together.
// Severity is not looked at: one issue of any level refuses the library. Only a wrong format
// version stops the check at once.
void MacroLibraryStore::checkLibrary(const MacroLibraryDocument& library) const {
    if (library.formatVersion != MacroLibraryDocument::currentFormatVersion) {
        throw LibraryError::unsupportedFormatVersion(library.formatVersion);
    }
    std::vector<MacroValidationIssue> issues;
    std::vector<MacroReference> seen;
    const MacroValidator validator;
    for (const auto& definition : library.definitions) {
        for (auto& issue : validator.validate(definition).issues) {
            issues.push_back(std::move(issue));
        }
        MacroReference reference{definition.macroID, definition.version};
        // Only the first occurrence of a pair is recorded, so three definitions with the same ID
        // and version give two duplicate issues, one for the second and one for the third.
        if (std::find(seen.begin(), seen.end(), reference) != seen.end()) {
            issues.push_back({"definitions",
                              "宏版本重复：" + reference.macroID + "@" + reference.version,
                              MacroValidationIssue::Severity::error});
        } else {
            seen.push_back(std::move(reference));
        }
    }
    if (!issues.empty()) {
        throw LibraryError::invalidLibrary(std::move(issues));
    }
}

MacroLibraryDocument MacroLibraryStore::load() const {
    // Existence follows links: a link to nothing is no library. Writing through it is refused.
    if (!fs::exists(libraryURL_)) {
        return {};
    }
    try {
        const auto bytes = core::readFileBoundedIfExists(libraryURL_, maximumLibraryBytes);
        if (!bytes) {
            // The file can disappear between the existence test and the read; that counts as an
            // absent library too, not as an error.
            return {};
        }
        MacroLibraryDocument library = decodeLibrary(*bytes);
        checkLibrary(library);
        return library;
    } catch (const LibraryError&) {
        // Errors from decodeLibrary and checkLibrary must keep their kind. LibraryError is itself
        // a std::exception, so without this handler the last one would turn them all into a
        // storage failure.
        throw;
    } catch (const core::FileError& error) {
        if (error.kind() == core::FileError::Kind::tooLarge) {
            throw LibraryError::libraryTooLarge(static_cast<std::int64_t>(maximumLibraryBytes));
        }
        if (error.kind() == core::FileError::Kind::symbolicLink) {
            throw LibraryError::unsafeStoragePath(libraryURL_.filename().string());
        }
        throw LibraryError::storageFailure("library.json 损坏");
    } catch (const std::exception&) {
        throw LibraryError::storageFailure("library.json 损坏");
    }
}

std::string MacroLibraryStore::encodeLibrary(const MacroLibraryDocument& library) const {
    // The check also runs on the way out, because load applies the same one: a library that breaks
    // the rules would be written once and then refused on every read.
    checkLibrary(library);
    std::string bytes = core::toPrettyJson(libraryJson(library));
    // A file over the cap could never be loaded again, and every later operation would fail:
    // such a change is refused before anything is written.
    if (bytes.size() > maximumLibraryBytes) {
        throw LibraryError::libraryTooLarge(static_cast<std::int64_t>(maximumLibraryBytes));
    }
    return bytes;
}

void MacroLibraryStore::writeLibrary(std::string_view bytes) const {
    // Checked again directly before the write, since a caller's own check came before loading and
    // perhaps a snapshot. It stands outside the try so that unsafeStoragePath is not turned into
    // storageFailure.
    ensureSafeStoragePaths();
    try {
        createFolderIfMissing(rootURL_);
        core::removeStaleAtomicTemporaries(rootURL_, clock_.now(), libraryURL_.filename().string());
        core::writeFileAtomically(libraryURL_, bytes);
    } catch (const std::exception& error) {
        throw LibraryError::storageFailure(error.what());
    }
}

MacroLibrarySnapshot MacroLibraryStore::writeSnapshot(const MacroLibraryDocument& library,
                                                      std::string_view reason) const {
    std::string trimmedReason = text::trimmed(reason);
    // Length is counted in graphemes after trimming, not in bytes: 120 pass, 121 do not. The throw
    // comes before any file is touched, and since callers snapshot before writing the library, a
    // bad reason also stops the change itself.
    if (trimmedReason.empty() || text::graphemeCount(trimmedReason) > 120) {
        throw LibraryError::invalidSnapshotReason();
    }
    // The returned snapshot carries the clock's time as given, while the file holds whole seconds,
    // so it may differ from the same snapshot read back by listSnapshots.
    MacroLibrarySnapshot snapshot{core::Uuid::random(), clock_.now(), std::move(trimmedReason),
                                  library};
    ensureSafeStoragePaths();
    try {
        createFolderIfMissing(snapshotsURL_);
        core::removeStaleAtomicTemporaries(snapshotsURL_, clock_.now());
        const Json json{{"createdAt", core::formatIso8601WholeSeconds(snapshot.createdAt)},
                        {"library", libraryJson(snapshot.library)},
                        {"reason", snapshot.reason},
                        {"snapshotID", snapshot.snapshotID.toString()}};
        core::writeFileAtomically(snapshotsURL_ / snapshotFileName(snapshot),
                                  core::toPrettyJson(json));
    } catch (const std::exception& error) {
        throw LibraryError::storageFailure(error.what());
    }
    return snapshot;
}

// Reads all snapshots into memory, newest first. One damaged file fails the whole call with its
// name in the error; it is not skipped.
std::vector<MacroLibrarySnapshot> MacroLibraryStore::readSnapshots() const {
    std::vector<MacroLibrarySnapshot> snapshots;
    if (!fs::exists(snapshotsURL_)) {
        return snapshots;
    }
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(snapshotsURL_)) {
        const std::string name = entry.path().filename().string();
        // Names with a leading dot and names without the ".json" extension are passed over, so
        // stray files in the folder do not count as damaged snapshots.
        if (name.empty() || name[0] == '.' || entry.path().extension() != ".json") {
            continue;
        }
        entries.push_back(entry.path());
    }
    // A snapshot holds one library that loaded below the cap, written out again with deeper
    // indentation: a library file written compactly grows several times over in a snapshot.
    constexpr std::size_t kSnapshotLimit = 16 * maximumLibraryBytes;
    for (const auto& path : entries) {
        try {
            const auto json = core::parseJson(core::readFileBounded(path, kSnapshotLimit));
            if (!json || !json->is_object()) {
                throw std::runtime_error("json");
            }
            snapshots.push_back(decodeSnapshot(*json));
        } catch (const std::exception&) {
            throw LibraryError::storageFailure("快照损坏：" + path.filename().string());
        }
    }
    // Directory order is unspecified, so snapshots of the same second have no defined order among
    // themselves.
    std::stable_sort(snapshots.begin(), snapshots.end(),
                     [](const auto& a, const auto& b) { return a.createdAt > b.createdAt; });
    return snapshots;
}

std::vector<MacroDefinition> MacroLibraryStore::list() {
    std::lock_guard lock(mutex_);
    ensureSafeStoragePaths();
    auto definitions = load().definitions;
    // Groups by macro ID, then oldest version first. The sort is stable, so versions that
    // compareVersions puts level, such as "1" and "1.x", stay in library order.
    std::stable_sort(definitions.begin(), definitions.end(), [](const auto& a, const auto& b) {
        if (a.macroID != b.macroID) {
            return a.macroID < b.macroID;
        }
        return compareVersions(a.version, b.version) < 0;
    });
    return definitions;
}

MacroDefinition MacroLibraryStore::definition(const MacroReference& reference) {
    std::lock_guard lock(mutex_);
    ensureSafeStoragePaths();
    // Binding the range to the definitions member keeps the whole temporary from load() alive for
    // the loop. Routing it through a function that returns a reference could lose that. As the
    // copy belongs to this call, the match can be moved out.
    for (auto& definition : load().definitions) {
        if (sameReference(definition, reference)) {
            return std::move(definition);
        }
    }
    throw LibraryError::macroNotFound(reference);
}

std::optional<MacroDefinition> MacroLibraryStore::latestDefinition(std::string_view macroID) {
    std::lock_guard lock(mutex_);
    ensureSafeStoragePaths();
    std::optional<MacroDefinition> best;
    for (auto& definition : load().definitions) {
        if (definition.macroID != macroID) {
            continue;
        }
        // The strict comparison keeps the earlier stored one of two level versions. From "1.9",
        // "1.10" and "1.2" the result is "1.10". An unknown ID gives nullopt, where definition()
        // throws.
        if (!best || compareVersions(definition.version, best->version) > 0) {
            best = std::move(definition);
        }
    }
    return best;
}

MacroReference MacroLibraryStore::importDefinition(const MacroDefinition& definition,
                                                   std::string_view snapshotReason) {
    std::lock_guard lock(mutex_);
    auto report = MacroValidator().validate(definition);
    if (!report.isValid()) {
        throw LibraryError::invalidLibrary(std::move(report.issues));
    }
    ensureSafeStoragePaths();
    MacroLibraryDocument library = load();
    const MacroReference reference{definition.macroID, definition.version};
    for (const auto& stored : library.definitions) {
        if (sameReference(stored, reference)) {
            // Importing identical content again succeeds without a write or a snapshot, so a
            // repeated import is harmless.
            if (stored == definition) {
                return reference;
            }
            throw LibraryError::immutableVersionConflict(reference);
        }
    }
    MacroLibraryDocument updated = library;
    updated.definitions.push_back(definition);
    const std::string bytes = encodeLibrary(updated);
    // The first import into an empty library has nothing to preserve. No snapshot is made then,
    // and snapshotReason is not checked either.
    if (!library.definitions.empty()) {
        writeSnapshot(library, snapshotReason);
    }
    writeLibrary(bytes);
    return reference;
}

MacroReference MacroLibraryStore::importData(std::string_view bytes,
                                             std::string_view snapshotReason) {
    // No lock is taken here, because importDefinition takes mutex_ itself and locking a std::mutex
    // twice on one thread is undefined behaviour. Decoding needs no shared state that changes.
    const MacroDefinition decoded = codec_.decode(bytes);
    return importDefinition(decoded, snapshotReason);
}

std::string MacroLibraryStore::exportDefinition(const MacroReference& reference) {
    // definition() locks and returns a copy, so encoding runs after the lock is released. Locking
    // here as well would lock the same mutex twice.
    const MacroDefinition found = definition(reference);
    return codec_.encode(found);
}

std::string MacroLibraryStore::exportLibrary() {
    std::lock_guard lock(mutex_);
    ensureSafeStoragePaths();
    return core::toPrettyJson(libraryJson(load()));
}

// Replaces the library instead of merging. With a@1 and b@1 stored, importing a@1 and c@1 leaves
// a@1 and c@1; b@1 survives only in the snapshot. A stored pair that comes back with other content
// refuses the whole import.
void MacroLibraryStore::importLibrary(std::string_view bytes, std::string_view snapshotReason) {
    std::lock_guard lock(mutex_);
    const MacroLibraryDocument imported = decodeLibrary(bytes);
    checkLibrary(imported);
    ensureSafeStoragePaths();
    const MacroLibraryDocument current = load();
    for (const auto& stored : current.definitions) {
        for (const auto& incoming : imported.definitions) {
            if (sameReference(incoming, {stored.macroID, stored.version})) {
                if (!(incoming == stored)) {
                    throw LibraryError::immutableVersionConflict({stored.macroID, stored.version});
                }
                // checkLibrary has already refused duplicates in the import, so no second match
                // can follow.
                break;
            }
        }
    }
    const std::string encoded = encodeLibrary(imported);
    // Equality includes the order of definitions, so the same macros in another order still cause
    // a snapshot. An equal import makes none, yet the file is written again below.
    if (!current.definitions.empty() && !(current == imported)) {
        writeSnapshot(current, snapshotReason);
    }
    writeLibrary(encoded);
}

bool MacroLibraryStore::deleteMacro(std::string_view macroID, std::string_view snapshotReason) {
    std::lock_guard lock(mutex_);
    ensureSafeStoragePaths();
    const MacroLibraryDocument current = load();
    MacroLibraryDocument shortened = current;
    std::erase_if(shortened.definitions, [&](const auto& d) { return d.macroID == macroID; });
    // Removes all versions of the macro at once. An unchanged count means that none matched, and
    // the call ends before any write. Past this point current holds at least one definition, so
    // the snapshot needs no test for an empty library.
    if (shortened.definitions.size() == current.definitions.size()) {
        return false;
    }
    const std::string bytes = encodeLibrary(shortened);
    writeSnapshot(current, snapshotReason);
    writeLibrary(bytes);
    return true;
}

MacroLibrarySnapshot MacroLibraryStore::createSnapshot(std::string_view reason) {
    std::lock_guard lock(mutex_);
    ensureSafeStoragePaths();
    // An explicit request also snapshots an empty or absent library, unlike the automatic
    // snapshots before a change.
    return writeSnapshot(load(), reason);
}

std::vector<MacroLibrarySnapshot> MacroLibraryStore::listSnapshots() {
    std::lock_guard lock(mutex_);
    return readSnapshots();
}

void MacroLibraryStore::restoreSnapshot(const core::Uuid& snapshotID) {
    std::lock_guard lock(mutex_);
    const auto snapshots = readSnapshots();
    const auto found = std::find_if(snapshots.begin(), snapshots.end(),
                                    [&](const auto& s) { return s.snapshotID == snapshotID; });
    if (found == snapshots.end()) {
        throw LibraryError::storageFailure("未找到快照 " + snapshotID.toString());
    }
    // Reading a snapshot checks its structure only. Format version, macro rules and duplicates are
    // checked here, before the current library is loaded.
    checkLibrary(found->library);
    ensureSafeStoragePaths();
    const MacroLibraryDocument current = load();
    const std::string bytes = encodeLibrary(found->library);
    // The state being replaced gets its own snapshot, so a restore can be undone by another
    // restore. Nothing is kept when the library is empty or already equal to the snapshot. Stored
    // pairs are not compared one by one as in importLibrary: the snapshot replaces everything.
    if (!(current == found->library) && !current.definitions.empty()) {
        writeSnapshot(current, "before-restore");
    }
    writeLibrary(bytes);
}

}  // namespace farvox::macro
