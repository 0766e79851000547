#include "ParlivoMCPKit/ParlivoMCPTranscriptDayFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include <simdjson.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "ParlivoMCPKit/ParlivoMCPPaths.h"
#include "ParlivoMCPKit/ParlivoMCPTranscriptQuery.h"
#include "platform/core/PrivateFiles.h"
#include "platform/core/Text.h"

namespace farvox::mcpkit {

namespace {

constexpr std::size_t kMaximumApplicationKeyCharacters = 200;
constexpr std::size_t kMaximumNameCharacters = 500;
constexpr std::size_t kMaximumTranscriptCharacters = 8'000;
constexpr std::size_t kMaximumTimeZoneCharacters = 200;
constexpr std::size_t kMaximumSourceCharacters = 100;

// A text never has more user-perceived characters than bytes, so only long texts are counted.
bool atMostCharacters(std::string_view text, std::size_t limit) {
    return text.size() <= limit || core::graphemeCount(text) <= limit;
}

bool filledAndAtMostCharacters(std::string_view text, std::size_t limit) {
    return !text.empty() && atMostCharacters(text, limit);
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    return a == b || core::nfcEquals(a, b);
}

// A structural fault: the whole file is refused.
struct Undecodable {};

std::string_view requireString(simdjson::dom::element value) {
    std::string_view text;
    if (value.get_string().get(text) != simdjson::SUCCESS) {
        throw Undecodable{};
    }
    return text;
}

std::int64_t requireInteger(simdjson::dom::element value) {
    switch (value.type()) {
        case simdjson::dom::element_type::INT64:
            return value.get_int64().value_unsafe();
        case simdjson::dom::element_type::DOUBLE: {
            // "1.0" is the integer 1, as any JSON decoder that reads integers from numbers
            // would read it.
            const double number = value.get_double().value_unsafe();
            if (std::trunc(number) == number && number >= -9.2233720368547758e18 &&
                number < 9.2233720368547758e18) {
                return static_cast<std::int64_t>(number);
            }
            throw Undecodable{};
        }
        default:
            throw Undecodable{};
    }
}

double requireNumber(simdjson::dom::element value) {
    double number = 0;
    if (value.get_double().get(number) != simdjson::SUCCESS) {
        throw Undecodable{};
    }
    return number;
}

// One decoded record whose texts still point into the parser's buffer. `id` has been checked
// to be a UUID text, either case.
struct RawRecord {
    std::int64_t schemaVersion = 0;
    std::string_view id;
    double startedAt = 0;
    double endedAt = 0;
    std::string_view localDateKey;
    std::string_view timeZoneIdentifier;
    std::string_view applicationKey;
    std::string_view applicationName;
    std::string_view bundleIdentifier;
    std::string_view source;
    std::string_view originalTranscript;
    std::int64_t captureMethodVersion = 0;
};

std::string_view requireUuidText(simdjson::dom::element value) {
    const std::string_view text = requireString(value);
    if (!isCanonicalUuidText(text)) {
        throw Undecodable{};
    }
    return text;
}

// Decodes one record object: every key required with its JSON type, other keys ignored.
RawRecord decodeRecord(simdjson::dom::element element) {
    simdjson::dom::object object;
    if (element.get_object().get(object) != simdjson::SUCCESS) {
        throw Undecodable{};
    }
    RawRecord record;
    unsigned seen = 0;
    for (const auto field : object) {
        const std::string_view key = field.key;
        const auto value = field.value;
        if (key == "schemaVersion") {
            record.schemaVersion = requireInteger(value), seen |= 1u << 0;
        } else if (key == "id") {
            record.id = requireUuidText(value), seen |= 1u << 1;
        } else if (key == "sessionID") {
            requireUuidText(value), seen |= 1u << 2;
        } else if (key == "startedAt") {
            record.startedAt = requireNumber(value), seen |= 1u << 3;
        } else if (key == "endedAt") {
            record.endedAt = requireNumber(value), seen |= 1u << 4;
        } else if (key == "localDateKey") {
            record.localDateKey = requireString(value), seen |= 1u << 5;
        } else if (key == "timeZoneIdentifier") {
            record.timeZoneIdentifier = requireString(value), seen |= 1u << 6;
        } else if (key == "applicationKey") {
            record.applicationKey = requireString(value), seen |= 1u << 7;
        } else if (key == "applicationName") {
            record.applicationName = requireString(value), seen |= 1u << 8;
        } else if (key == "bundleIdentifier") {
            record.bundleIdentifier = requireString(value), seen |= 1u << 9;
        } else if (key == "source") {
            record.source = requireString(value), seen |= 1u << 10;
        } else if (key == "originalTranscript") {
            record.originalTranscript = requireString(value), seen |= 1u << 11;
        } else if (key == "captureMethodVersion") {
            record.captureMethodVersion = requireInteger(value), seen |= 1u << 12;
        }
    }
    if (seen != (1u << 13) - 1) {
        throw Undecodable{};
    }
    return record;
}

struct DayFileHeader {
    std::int64_t formatVersion = 0;
    std::string_view applicationKey;
    std::string_view applicationName;
    std::string_view bundleIdentifier;
    std::string_view localDateKey;
    simdjson::dom::array records;
};

DayFileHeader decodeHeader(simdjson::dom::element root) {
    simdjson::dom::object object;
    if (root.get_object().get(object) != simdjson::SUCCESS) {
        throw Undecodable{};
    }
    DayFileHeader header;
    unsigned seen = 0;
    for (const auto field : object) {
        const std::string_view key = field.key;
        if (key == "formatVersion") {
            header.formatVersion = requireInteger(field.value), seen |= 1u << 0;
        } else if (key == "applicationKey") {
            header.applicationKey = requireString(field.value), seen |= 1u << 1;
        } else if (key == "applicationName") {
            header.applicationName = requireString(field.value), seen |= 1u << 2;
        } else if (key == "bundleIdentifier") {
            header.bundleIdentifier = requireString(field.value), seen |= 1u << 3;
        } else if (key == "localDateKey") {
            header.localDateKey = requireString(field.value), seen |= 1u << 4;
        } else if (key == "records") {
            if (field.value.get_array().get(header.records) != simdjson::SUCCESS) {
                throw Undecodable{};
            }
            seen |= 1u << 5;
        }
    }
    if (seen != (1u << 6) - 1) {
        throw Undecodable{};
    }
    return header;
}

// Whether a well-formed record keeps within the per-record limits.
bool withinRecordLimits(const RawRecord& record) {
    return filledAndAtMostCharacters(record.originalTranscript, kMaximumTranscriptCharacters) &&
           atMostCharacters(record.applicationName, kMaximumNameCharacters) &&
           atMostCharacters(record.bundleIdentifier, kMaximumNameCharacters) &&
           filledAndAtMostCharacters(record.timeZoneIdentifier, kMaximumTimeZoneCharacters) &&
           filledAndAtMostCharacters(record.source, kMaximumSourceCharacters) &&
           std::isfinite(record.startedAt) && std::isfinite(record.endedAt);
}

// The records of one day file that passed every check, their texts still in the parser's
// buffer, and whether the file counts as skipped.
struct RawDayFile {
    std::vector<RawRecord> records;
    bool counted = false;
};

RawDayFile decodeDayFile(simdjson::dom::parser& parser, const char* bytes, std::size_t length,
                         bool padded, std::string_view applicationKey, std::string_view dateKey) {
    RawDayFile refused{{}, true};
    simdjson::dom::element root;
    if (parser.parse(bytes, length, !padded).get(root) != simdjson::SUCCESS) {
        return refused;
    }
    try {
        const DayFileHeader header = decodeHeader(root);
        // Decode every record before any check, so that a record that cannot be decoded
        // refuses the file whatever comes before it.
        RawDayFile contents;
        contents.records.reserve(header.records.size());
        for (const auto element : header.records) {
            contents.records.push_back(decodeRecord(element));
        }
        if (header.formatVersion != 1 || !canonicallyEqual(header.applicationKey, applicationKey) ||
            !canonicallyEqual(header.localDateKey, dateKey) ||
            !atMostCharacters(header.applicationKey, kMaximumApplicationKeyCharacters)) {
            return refused;
        }
        contents.counted = !atMostCharacters(header.applicationName, kMaximumNameCharacters) ||
                           !atMostCharacters(header.bundleIdentifier, kMaximumNameCharacters);
        for (const auto& record : contents.records) {
            if (record.schemaVersion != 1 || record.captureMethodVersion < 1 ||
                !canonicallyEqual(record.applicationKey, header.applicationKey) ||
                !canonicallyEqual(record.localDateKey, header.localDateKey)) {
                return refused;
            }
        }
        const auto firstBreach = std::stable_partition(
            contents.records.begin(), contents.records.end(),
            [](const RawRecord& record) { return withinRecordLimits(record); });
        if (firstBreach != contents.records.end()) {
            contents.records.erase(firstBreach, contents.records.end());
            contents.counted = true;
        }
        return contents;
    } catch (const Undecodable&) {
        return refused;
    }
}

void appendUppercaseHex(std::string& out, std::string_view uuid) {
    for (char c : uuid) {
        out.push_back(c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c);
    }
}

// Copies the accepted records into one block of text per file. Texts that repeat from record
// to record (keys, names, time zone, source) are stored once.
std::shared_ptr<const TranscriptDayFileBlock> makeBlock(const RawDayFile& file) {
    auto block = std::make_shared<TranscriptDayFileBlock>();
    std::size_t total = 0;
    for (const auto& r : file.records) {
        total += r.id.size() + r.localDateKey.size() + r.timeZoneIdentifier.size() +
                 r.applicationKey.size() + r.applicationName.size() + r.bundleIdentifier.size() +
                 r.source.size() + r.originalTranscript.size();
    }
    // Reserved up front: the views below must never see the text move.
    block->text.reserve(total);
    block->records.reserve(file.records.size());
    auto add = [&](std::string_view piece, std::string_view raw, std::string_view previousRaw,
                   std::string_view previous) {
        if (!previous.data() || raw != previousRaw) {
            const std::size_t at = block->text.size();
            block->text.append(piece);
            return std::string_view(block->text).substr(at, piece.size());
        }
        return previous;
    };
    const RawRecord* before = nullptr;
    for (const auto& r : file.records) {
        TranscriptRecordView view;
        const std::size_t idAt = block->text.size();
        appendUppercaseHex(block->text, r.id);
        view.id = std::string_view(block->text).substr(idAt, r.id.size());
        view.startedAt = r.startedAt;
        view.endedAt = r.endedAt;
        const TranscriptRecordView* last =
            block->records.empty() ? nullptr : &block->records.back();
        const RawRecord empty;
        const RawRecord& p = before ? *before : empty;
        view.localDateKey = add(r.localDateKey, r.localDateKey, p.localDateKey,
                                last ? last->localDateKey : std::string_view());
        view.timeZoneIdentifier =
            add(r.timeZoneIdentifier, r.timeZoneIdentifier, p.timeZoneIdentifier,
                last ? last->timeZoneIdentifier : std::string_view());
        view.applicationKey = add(r.applicationKey, r.applicationKey, p.applicationKey,
                                  last ? last->applicationKey : std::string_view());
        view.applicationName = add(r.applicationName, r.applicationName, p.applicationName,
                                   last ? last->applicationName : std::string_view());
        view.bundleIdentifier = add(r.bundleIdentifier, r.bundleIdentifier, p.bundleIdentifier,
                                    last ? last->bundleIdentifier : std::string_view());
        view.source = add(r.source, r.source, p.source, last ? last->source : std::string_view());
        const std::size_t textAt = block->text.size();
        block->text.append(r.originalTranscript);
        view.originalTranscript =
            std::string_view(block->text).substr(textAt, r.originalTranscript.size());
        block->records.push_back(view);
        before = &r;
    }
    return block;
}

bool scalarAllowedInApplicationKey(UChar32 c) {
    if (c == '.' || c == '-' || c == '_') {
        return true;
    }
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

const icu::RegexPattern* dateKeyPattern() {
    static const icu::RegexPattern* pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        icu::RegexPattern* compiled = icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8("^\\d{4}-\\d{2}-\\d{2}$"), 0, status);
        return U_SUCCESS(status) ? compiled : nullptr;
    }();
    return pattern;
}

std::system_error posixError(int code, const char* what) {
    return std::system_error(code, std::generic_category(), what);
}

// Names in the folder open at `directory`, without "." and "..", sorted by bytes.
std::vector<std::string> listNames(int directory) {
    try {
        return core::listFolderNames(directory, {});
    } catch (const core::FileError& error) {
        throw posixError(error.errorCode(), "list folder");
    }
}

std::int64_t nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// One buffer per thread for the bytes of the file being read, padded for the JSON parser and
// reused from file to file, so a scan does not allocate and clear a buffer per file.
class ReadBuffer {
  public:
    // Reads the whole file open at `fd`, at most `limit` bytes; nullopt when the file is larger
    // or a read fails. The bytes stay valid until the next call.
    std::optional<std::string_view> readAll(int fd, std::int64_t expectedSize, std::int64_t limit) {
        const auto maximum = static_cast<std::size_t>(limit);
        reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(expectedSize, 0, limit)) + 1);
        std::size_t length = 0;
        while (true) {
            if (length == capacity_) {
                if (length > maximum) {
                    return std::nullopt;
                }
                reserve(std::min(length * 2, maximum + 1));
            }
            const ssize_t got = ::read(fd, bytes_.get() + length, capacity_ - length);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return std::nullopt;
            }
            if (got == 0) {
                break;
            }
            length += static_cast<std::size_t>(got);
        }
        if (length > maximum) {
            return std::nullopt;
        }
        std::memset(bytes_.get() + length, 0, simdjson::SIMDJSON_PADDING);
        return std::string_view(bytes_.get(), length);
    }

  private:
    void reserve(std::size_t capacity) {
        if (capacity <= capacity_) {
            return;
        }
        std::unique_ptr<char[]> grown(new char[capacity + simdjson::SIMDJSON_PADDING]);
        if (bytes_) {
            std::memcpy(grown.get(), bytes_.get(), capacity_);
        }
        bytes_ = std::move(grown);
        capacity_ = capacity;
    }

    std::unique_ptr<char[]> bytes_;
    std::size_t capacity_ = 0;  // usable bytes; the padding follows them
};

ReadBuffer& threadReadBuffer() {
    thread_local ReadBuffer buffer;
    return buffer;
}

simdjson::dom::parser& threadParser() {
    thread_local simdjson::dom::parser parser;
    return parser;
}

// The transcript root opened under the private-folder rule; nullopt when nothing is at its place
// (a dangling link included).
std::optional<core::UniqueFd> openTranscriptRoot(const std::filesystem::path& transcriptRoot) {
    struct stat followed {};
    if (::stat(transcriptRoot.c_str(), &followed) != 0) {
        return std::nullopt;
    }
    // The root, like every application folder, is opened under the private-folder rule that the
    // archive's writer follows too, so both see the same records.
    try {
        return core::openPrivateFolder(transcriptRoot);
    } catch (const core::FileError& error) {
        if (error.kind() == core::FileError::Kind::symbolicLink ||
            error.kind() == core::FileError::Kind::notRegularFile) {
            throw ParlivoMCPStorageError(ParlivoMCPStorageError::Kind::invalidTranscriptRoot);
        }
        throw posixError(error.errorCode(), "open transcript root");
    }
}

// Adds what a day file gave to the load: its records, unless it has none, and its count.
void addDayFile(LoadedTranscriptHistory& history, const TranscriptDayFileRecords& records,
                bool counted) {
    if (!records->records.empty()) {
        history.files.push_back(records);
    }
    history.skippedFileCount += counted ? 1 : 0;
}

}  // namespace

TranscriptDayFileContents readTranscriptDayFile(std::string_view bytes,
                                                std::string_view applicationKey,
                                                std::string_view dateKey) {
    const RawDayFile raw =
        decodeDayFile(threadParser(), bytes.data(), bytes.size(), false, applicationKey, dateKey);
    TranscriptDayFileContents contents;
    contents.counted = raw.counted;
    contents.records.reserve(raw.records.size());
    for (const auto& r : raw.records) {
        StoredTranscriptRecord record;
        record.schemaVersion = r.schemaVersion;
        appendUppercaseHex(record.id, r.id);
        record.startedAt = r.startedAt;
        record.endedAt = r.endedAt;
        record.localDateKey = r.localDateKey;
        record.timeZoneIdentifier = r.timeZoneIdentifier;
        record.applicationKey = r.applicationKey;
        record.applicationName = r.applicationName;
        record.bundleIdentifier = r.bundleIdentifier;
        record.source = r.source;
        record.originalTranscript = r.originalTranscript;
        record.captureMethodVersion = r.captureMethodVersion;
        contents.records.push_back(std::move(record));
    }
    return contents;
}

std::pair<TranscriptDayFileRecords, bool> readTranscriptDayFileBlock(
    std::string_view bytes, std::string_view applicationKey, std::string_view dateKey) {
    const RawDayFile raw =
        decodeDayFile(threadParser(), bytes.data(), bytes.size(), false, applicationKey, dateKey);
    return {makeBlock(raw), raw.counted};
}

bool isTranscriptApplicationFolderName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
    const auto length = static_cast<int32_t>(name.size());
    if (static_cast<std::size_t>(length) != name.size()) {
        return false;
    }
    for (int32_t offset = 0; offset < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, offset, length, c);
        if (c < 0 || !scalarAllowedInApplicationKey(c)) {
            return false;
        }
    }
    return true;
}

bool isTranscriptDateKey(std::string_view name) {
    // Ten decimal digits and hyphens take at most 4 bytes each.
    if (name.size() > 40 || !core::isValidUtf8(name)) {
        return false;
    }
    const icu::RegexPattern* pattern = dateKeyPattern();
    if (pattern == nullptr) {
        return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(
        icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher) {
        return false;
    }
    const bool matched = matcher->matches(status);
    return U_SUCCESS(status) && matched;
}

std::size_t LoadedTranscriptHistory::recordCount() const {
    std::size_t count = 0;
    for (const auto& file : files) {
        count += file->records.size();
    }
    return count;
}

ParlivoMCPTranscriptDayFileReader::ParlivoMCPTranscriptDayFileReader(
    std::filesystem::path transcriptRoot, const core::Clock& clock, core::Duration recentWindow)
    : transcriptRoot_(std::move(transcriptRoot)), clock_(clock), recentWindow_(recentWindow) {}

std::size_t ParlivoMCPTranscriptDayFileReader::lastParsedFileCount() const {
    std::lock_guard lock(mutex_);
    return lastParsedFileCount_;
}

std::size_t ParlivoMCPTranscriptDayFileReader::keptFileCount() const {
    std::lock_guard lock(mutex_);
    return kept_.size();
}

// What one load gathers while it walks the tree. Only a load, with the reader's mutex held, uses
// one.
struct ParlivoMCPTranscriptDayFileReader::LoadPass {
    LoadedTranscriptHistory& history;
    // Cut-off for keeping what was read: files changed at or after it are read again next time.
    std::int64_t recentCutoff = 0;
    simdjson::dom::parser& parser;
    // What is kept once the load is done: the files it reused and those it read and may keep.
    std::map<std::string, KeptFile> stillKept;
};

ParlivoMCPTranscriptDayFileReader::FileIdentity ParlivoMCPTranscriptDayFileReader::identityOf(
    const struct stat& status) {
    return FileIdentity{status.st_dev, status.st_ino, status.st_size, nanoseconds(status.st_mtim),
                        nanoseconds(status.st_ctim)};
}

LoadedTranscriptHistory ParlivoMCPTranscriptDayFileReader::loadRecords() {
    std::lock_guard lock(mutex_);
    lastParsedFileCount_ = 0;
    LoadedTranscriptHistory history;

    const std::optional<core::UniqueFd> root = openTranscriptRoot(transcriptRoot_);
    if (!root) {
        kept_.clear();
        return history;
    }
    const std::vector<std::string> folders = listNames(root->get());

    const std::int64_t recentCutoff = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          (clock_.now() - recentWindow_).time_since_epoch())
                                          .count();
    LoadPass pass{history, recentCutoff, threadParser(), {}};
    for (const std::string& folder : folders) {
        if (folder.front() == '.' || !isTranscriptApplicationFolderName(folder)) {
            continue;
        }
        loadApplicationFolder(root->get(), folder, pass);
    }
    kept_ = std::move(pass.stillKept);
    return history;
}

void ParlivoMCPTranscriptDayFileReader::loadApplicationFolder(int root, const std::string& folder,
                                                              LoadPass& pass) {
    // Anything but a folder, or a link the rule refuses, is left out without being counted;
    // a folder that cannot be opened or listed is counted.
    core::UniqueFd directory;
    std::vector<std::string> names;
    try {
        directory = core::openPrivateFolderAt(root, folder);
        names = listNames(directory.get());
    } catch (const core::FileError& error) {
        if (error.kind() != core::FileError::Kind::notFound &&
            error.kind() != core::FileError::Kind::symbolicLink &&
            error.kind() != core::FileError::Kind::notRegularFile) {
            ++pass.history.skippedFileCount;
        }
        return;
    } catch (const std::system_error&) {
        ++pass.history.skippedFileCount;
        return;
    }

    for (const std::string& name : names) {
        constexpr std::string_view extension = ".json";
        if (name.front() == '.' || name.size() <= extension.size() || !name.ends_with(extension)) {
            continue;
        }
        const std::string_view dateKey(name.data(), name.size() - extension.size());
        if (!isTranscriptDateKey(dateKey)) {
            continue;
        }
        loadDayFile(directory.get(), folder, name, dateKey, pass);
    }
}

void ParlivoMCPTranscriptDayFileReader::loadDayFile(int directory, const std::string& folder,
                                                    const std::string& name,
                                                    std::string_view dateKey, LoadPass& pass) {
    struct stat fileStatus {};
    if (::fstatat(directory, name.c_str(), &fileStatus, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(fileStatus.st_mode) || fileStatus.st_size > kMaximumDayFileBytes) {
        ++pass.history.skippedFileCount;
        return;
    }
    const FileIdentity identity = identityOf(fileStatus);
    std::string path = folder + "/" + name;

    auto kept = kept_.find(path);
    if (kept != kept_.end() && kept->second.identity == identity) {
        addDayFile(pass.history, kept->second.records, kept->second.counted);
        pass.stillKept.emplace(std::move(path), std::move(kept->second));
        return;
    }
    readDayFile(directory, name, std::move(path), folder, dateKey, pass);
}

void ParlivoMCPTranscriptDayFileReader::readDayFile(int directory, const std::string& name,
                                                    std::string path, std::string_view folder,
                                                    std::string_view dateKey, LoadPass& pass) {
    const core::UniqueFd file(
        ::openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat before {};
    if (file.get() < 0 || ::fstat(file.get(), &before) != 0 || !S_ISREG(before.st_mode) ||
        before.st_size > kMaximumDayFileBytes) {
        ++pass.history.skippedFileCount;
        return;
    }
    const auto bytes = threadReadBuffer().readAll(file.get(), before.st_size, kMaximumDayFileBytes);
    if (!bytes) {
        ++pass.history.skippedFileCount;
        return;
    }
    ++lastParsedFileCount_;
    const RawDayFile contents =
        decodeDayFile(pass.parser, bytes->data(), bytes->size(), true, folder, dateKey);
    auto records = makeBlock(contents);
    addDayFile(pass.history, records, contents.counted);

    // Keep it only when the file did not change while it was read and its last change
    // lies far enough in the past that a later change must move its timestamps.
    struct stat after {};
    const FileIdentity readIdentity = identityOf(before);
    if (::fstat(file.get(), &after) == 0 && readIdentity == identityOf(after) &&
        readIdentity.changedNanoseconds < pass.recentCutoff &&
        readIdentity.modifiedNanoseconds < pass.recentCutoff) {
        pass.stillKept.emplace(std::move(path),
                               KeptFile{readIdentity, std::move(records), contents.counted});
    }
}

}  // namespace farvox::mcpkit
