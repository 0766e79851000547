#include "ParlivoMCPKit/ParlivoMCPTranscriptDayFileReader.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <simdjson.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "ParlivoMCPKit/ParlivoMCPPaths.h"
#include "ParlivoMCPKit/ParlivoMCPTranscriptQuery.h"
#include "ParlivoMCPKit/ParlivoMCPTranscriptSummaryCache.h"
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

// Runs work(0) … work(count - 1) on a few threads at once: as many as the machine has cores, at
// most eight, each with at least `itemsPerWorker` items, so small batches stay on the calling
// thread.
template <typename Work>
void inParallel(std::size_t count, std::size_t itemsPerWorker, Work&& work) {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t workers = std::min({cores, std::size_t{8}, count / itemsPerWorker});
    if (workers <= 1) {
        for (std::size_t i = 0; i < count; ++i) {
            work(i);
        }
        return;
    }
    std::atomic<std::size_t> next{0};
    auto drain = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            work(i);
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(workers - 1);
    for (std::size_t t = 1; t < workers; ++t) {
        threads.emplace_back(drain);
    }
    drain();
    for (auto& thread : threads) {
        thread.join();
    }
}

TranscriptDayFileIdentity identityOf(const struct stat& status) {
    return TranscriptDayFileIdentity{static_cast<std::uint64_t>(status.st_dev),
                                     static_cast<std::uint64_t>(status.st_ino), status.st_size,
                                     nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
}

constexpr std::string_view kDayFileExtension = ".json";

// A regular file of at most `maxBytes` mapped read-only, or nothing when it is missing, not a
// regular file (a link included) or too large. Its pages come from the page cache many at a
// time instead of being copied in one by one, which matters for a cache of megabytes read at
// every start. The summary cache is only ever replaced whole (renamed into place), so the
// mapping keeps what the file held when it was opened.
class MappedFile {
  public:
    static std::optional<MappedFile> open(const std::filesystem::path& path, std::size_t maxBytes) {
        const core::UniqueFd fd(
            ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        struct stat status {};
        if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
            static_cast<std::uintmax_t>(status.st_size) > maxBytes) {
            return std::nullopt;
        }
        MappedFile file;
        file.size_ = static_cast<std::size_t>(status.st_size);
        if (file.size_ == 0) {
            return file;
        }
        void* mapped = ::mmap(nullptr, file.size_, PROT_READ, MAP_PRIVATE, fd.get(), 0);
        if (mapped == MAP_FAILED) {
            return std::nullopt;
        }
        file.bytes_ = static_cast<const char*>(mapped);
        return file;
    }
    MappedFile(MappedFile&& other) noexcept
        : bytes_(std::exchange(other.bytes_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    MappedFile& operator=(MappedFile&&) = delete;
    ~MappedFile() {
        if (bytes_ != nullptr) {
            ::munmap(const_cast<char*>(bytes_), size_);
        }
    }

    std::string_view bytes() const { return {bytes_ == nullptr ? "" : bytes_, size_}; }

  private:
    MappedFile() = default;
    const char* bytes_ = nullptr;
    std::size_t size_ = 0;
};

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
    // Plain ASCII names, the usual case, are checked without the regular expression: the only
    // ASCII decimal digits are 0 to 9.
    if (std::all_of(name.begin(), name.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        auto digit = [&](std::size_t i) { return name[i] >= '0' && name[i] <= '9'; };
        return name.size() == 10 && digit(0) && digit(1) && digit(2) && digit(3) &&
               name[4] == '-' && digit(5) && digit(6) && name[7] == '-' && digit(8) && digit(9);
    }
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

TranscriptDayFileSummary summarizeTranscriptDayFile(const TranscriptDayFileBlock& block,
                                                    bool counted) {
    TranscriptDayFileSummary summary;
    summary.counted = counted;
    summary.recordCount = static_cast<std::int64_t>(block.records.size());
    // Consecutive records nearly always share their application, so the last key is remembered.
    std::string_view lastRaw;
    std::string lastKey;
    TranscriptApplicationGroup* group = nullptr;
    for (const TranscriptRecordView& record : block.records) {
        if (group == nullptr) {
            summary.earliestEndedAt = summary.latestEndedAt = record.endedAt;
            summary.latestStartedAt = record.startedAt;
        } else {
            summary.latestStartedAt = std::max(summary.latestStartedAt, record.startedAt);
            summary.earliestEndedAt = std::min(summary.earliestEndedAt, record.endedAt);
            summary.latestEndedAt = std::max(summary.latestEndedAt, record.endedAt);
        }
        const std::string_view raw =
            record.bundleIdentifier.empty() ? record.applicationKey : record.bundleIdentifier;
        if (group == nullptr || raw != lastRaw) {
            lastRaw = raw;
            lastKey = core::nfc(raw);
            auto found = std::find_if(summary.groups.begin(), summary.groups.end(),
                                      [&](const auto& g) { return g.names->key == lastKey; });
            if (found == summary.groups.end()) {
                summary.groups.push_back(
                    {std::make_shared<const TranscriptApplicationNames>(
                         TranscriptApplicationNames{lastKey, std::string(record.applicationName),
                                                    std::string(record.bundleIdentifier)}),
                     0, record.endedAt, record.endedAt});
                found = summary.groups.end() - 1;
            }
            group = &*found;
        }
        ++group->count;
        if (record.endedAt < group->earliest) {
            group->earliest = record.endedAt;
        }
        if (record.endedAt >= group->latest) {
            group->latest = record.endedAt;
        }
    }
    return summary;
}

ParlivoMCPTranscriptDayFileReader::ParlivoMCPTranscriptDayFileReader(
    std::filesystem::path transcriptRoot, const core::Clock& clock, core::Duration recentWindow,
    std::filesystem::path summaryCache)
    : transcriptRoot_(std::move(transcriptRoot)),
      clock_(clock),
      recentWindow_(recentWindow),
      summaryCache_(std::move(summaryCache)) {}

void ParlivoMCPTranscriptDayFileReader::readSummaryCache() {
    summaryCacheRead_ = true;
    if (summaryCache_.empty()) {
        return;
    }
    constexpr std::size_t kMaximumCacheBytes = 256u << 20;
    KeptFolders kept;
    std::vector<std::string> folderNames;
    std::vector<std::vector<KeptFile>*> folders;
    bool whole = false;
    try {
        if (const auto mapped = MappedFile::open(summaryCache_, kMaximumCacheBytes)) {
            whole = decodeTranscriptSummaryCache(
                mapped->bytes(), transcriptRoot_, folderNames, [&](TranscriptDayFileEntry&& entry) {
                    if (folders.empty()) {
                        for (const auto& folder : folderNames) {
                            folders.push_back(&kept[folder]);
                        }
                    }
                    folders[entry.folder]->push_back(KeptFile{std::move(entry.name), entry.identity,
                                                              std::move(entry.summary), nullptr});
                });
        }
    } catch (const std::exception&) {
        whole = false;
    }
    if (!whole) {
        return;
    }
    // Each folder's files by name, each name once: a cache that says otherwise is not used.
    for (auto& [folder, files] : kept) {
        const auto byName = [](const KeptFile& a, const KeptFile& b) { return a.name < b.name; };
        if (!std::is_sorted(files.begin(), files.end(), byName)) {
            std::sort(files.begin(), files.end(), byName);
        }
        if (std::adjacent_find(files.begin(), files.end(), [](const auto& a, const auto& b) {
                return a.name == b.name;
            }) != files.end()) {
            return;
        }
    }
    kept_ = std::move(kept);
}

void ParlivoMCPTranscriptDayFileReader::writeSummaryCache() const {
    if (summaryCache_.empty()) {
        return;
    }
    TranscriptDayFileList list;
    for (const auto& [folder, files] : kept_) {
        const auto index = static_cast<std::uint32_t>(list.folders.size());
        list.folders.push_back(folder);
        for (const KeptFile& file : files) {
            list.files.push_back({index, file.name, file.identity, file.summary});
        }
    }
    // Best effort: without the cache the next process reads the day files again.
    try {
        core::ensurePrivateDirectory(summaryCache_.parent_path());
        core::writeFileAtomically(summaryCache_,
                                  encodeTranscriptSummaryCache(transcriptRoot_, list), 0600);
    } catch (const std::exception&) {
    }
}

std::size_t ParlivoMCPTranscriptDayFileReader::lastParsedFileCount() const {
    std::lock_guard lock(mutex_);
    return lastParsedFileCount_;
}

std::size_t ParlivoMCPTranscriptDayFileReader::keptFileCount() const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& [folder, files] : kept_) {
        count += files.size();
    }
    return count;
}

ParlivoMCPTranscriptDayFileReader::KeptFile* ParlivoMCPTranscriptDayFileReader::keptFile(
    std::string_view folder, std::string_view name) {
    const auto files = kept_.find(folder);
    if (files == kept_.end()) {
        return nullptr;
    }
    const auto found =
        std::lower_bound(files->second.begin(), files->second.end(), name,
                         [](const KeptFile& file, std::string_view n) { return file.name < n; });
    return found != files->second.end() && found->name == name ? &*found : nullptr;
}

struct ParlivoMCPTranscriptDayFileReader::ReadResult {
    bool readable = false;
    // May be kept for later calls: unchanged while it was read and not changed recently.
    bool keepable = false;
    TranscriptDayFileIdentity identity;
    TranscriptDayFileRecords records;
    std::shared_ptr<const TranscriptDayFileSummary> summary;
};

std::int64_t ParlivoMCPTranscriptDayFileReader::recentCutoff() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               (clock_.now() - recentWindow_).time_since_epoch())
        .count();
}

ParlivoMCPTranscriptDayFileReader::ReadResult ParlivoMCPTranscriptDayFileReader::readDayFile(
    int directory, const std::string& name, std::string_view folder, std::string_view dateKey,
    std::int64_t cutoff) const {
    ReadResult result;
    const core::UniqueFd file(
        ::openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    // A file that changes while it is read is read again, so that an answer never holds half of
    // a rewrite; one that keeps changing is taken as the last read found it, and not kept.
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        struct stat before {};
        if (file.get() < 0 || ::fstat(file.get(), &before) != 0 || !S_ISREG(before.st_mode) ||
            before.st_size > kMaximumDayFileBytes) {
            return ReadResult{};
        }
        if (attempt > 0 && ::lseek(file.get(), 0, SEEK_SET) != 0) {
            return ReadResult{};
        }
        const auto bytes =
            threadReadBuffer().readAll(file.get(), before.st_size, kMaximumDayFileBytes);
        if (!bytes) {
            return ReadResult{};
        }
        const RawDayFile contents =
            decodeDayFile(threadParser(), bytes->data(), bytes->size(), true, folder, dateKey);
        result.readable = true;
        result.identity = identityOf(before);
        result.records = makeBlock(contents);
        result.summary = std::make_shared<const TranscriptDayFileSummary>(
            summarizeTranscriptDayFile(*result.records, contents.counted));
        struct stat after {};
        if (::fstat(file.get(), &after) == 0 && result.identity == identityOf(after)) {
            result.keepable = result.identity.changedNanoseconds < cutoff &&
                              result.identity.modifiedNanoseconds < cutoff;
            break;
        }
    }
    return result;
}

std::shared_ptr<const TranscriptArchiveScan> ParlivoMCPTranscriptDayFileReader::scan() {
    std::lock_guard lock(mutex_);
    return scanLocked(false);
}

ParlivoMCPTranscriptDayFileReader::~ParlivoMCPTranscriptDayFileReader() {
    if (changeWatch_ >= 0) {
        ::close(changeWatch_);
    }
}

bool ParlivoMCPTranscriptDayFileReader::unchangedSinceLastScan() {
    if (changeWatch_ < 0 || !lastScan_) {
        return false;
    }
    bool changed = false;
    alignas(inotify_event) char events[4096];
    while (true) {
        const ssize_t got = ::read(changeWatch_, events, sizeof events);
        if (got > 0) {
            changed = true;
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && errno != EAGAIN) {
            changed = true;
        }
        break;
    }
    // The watch follows the folder it was set on; a root path that now leads elsewhere is a
    // change too.
    struct stat root {};
    return !changed && ::stat(transcriptRoot_.c_str(), &root) == 0 &&
           static_cast<std::uint64_t>(root.st_dev) == watchedRootDevice_ &&
           static_cast<std::uint64_t>(root.st_ino) == watchedRootInode_;
}

void ParlivoMCPTranscriptDayFileReader::watch(int folder) {
    if (changeWatch_ < 0) {
        return;
    }
    // Through the descriptor's own link, so that the watch lies on the very folder that is
    // listed, whatever happens to its path meanwhile.
    constexpr std::uint32_t kChanges = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE |
                                       IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                       IN_MOVE_SELF;
    const std::string link = "/proc/self/fd/" + std::to_string(folder);
    if (::inotify_add_watch(changeWatch_, link.c_str(), kChanges) < 0) {
        ::close(changeWatch_);
        changeWatch_ = -1;
    }
}

LoadedTranscriptHistory ParlivoMCPTranscriptDayFileReader::loadRecords() {
    std::lock_guard lock(mutex_);
    const auto scan = scanLocked(true);
    const TranscriptArchiveScan& scanned = *scan;
    LoadedTranscriptHistory history;
    history.skippedFileCount = scanned.skippedFileCount;
    for (std::size_t i = 0; i < scanned.files.size(); ++i) {
        if (scanned.files[i].summary->recordCount == 0) {
            continue;
        }
        if (auto read = scanRecords_.find(i); read != scanRecords_.end()) {
            history.files.push_back(read->second);
        } else if (auto records = recordsLocked(scanned, i, true)) {
            history.files.push_back(*records);
        }
    }
    scanRecords_.clear();
    return history;
}

std::optional<TranscriptDayFileRecords> ParlivoMCPTranscriptDayFileReader::records(
    const TranscriptArchiveScan& scan, std::size_t file, bool asItIsNow) {
    std::lock_guard lock(mutex_);
    return recordsLocked(scan, file, asItIsNow);
}

std::optional<TranscriptDayFileRecords> ParlivoMCPTranscriptDayFileReader::recordsLocked(
    const TranscriptArchiveScan& scan, std::size_t file, bool asItIsNow) {
    const TranscriptDayFileEntry& entry = scan.files[file];
    const std::string& folder = scan.folders[entry.folder];
    const KeptFile* kept = keptFile(folder, entry.name);
    if (kept != nullptr && kept->identity == entry.identity && kept->records) {
        return kept->records;
    }
    const std::string_view dateKey =
        std::string_view(entry.name).substr(0, entry.name.size() - kDayFileExtension.size());
    ReadResult result;
    try {
        const std::optional<core::UniqueFd> root = openTranscriptRoot(transcriptRoot_);
        if (!root) {
            return std::nullopt;
        }
        const core::UniqueFd directory = core::openPrivateFolderAt(root->get(), folder);
        result = readDayFile(directory.get(), entry.name, folder, dateKey, recentCutoff());
    } catch (const std::exception&) {
        return std::nullopt;
    }
    ++lastParsedFileCount_;
    if (!result.readable) {
        return std::nullopt;
    }
    if (!asItIsNow && (result.identity != entry.identity || *result.summary != *entry.summary)) {
        return std::nullopt;
    }
    if (result.keepable) {
        KeptFile updated{entry.name, result.identity, result.summary, result.records};
        if (KeptFile* existing = keptFile(folder, entry.name)) {
            *existing = std::move(updated);
        } else {
            auto& files = kept_[folder];
            const auto at = std::lower_bound(
                files.begin(), files.end(), entry.name,
                [](const KeptFile& f, const std::string& n) { return f.name < n; });
            files.insert(at, std::move(updated));
        }
    }
    return result.records;
}

std::shared_ptr<const TranscriptArchiveScan> ParlivoMCPTranscriptDayFileReader::scanLocked(
    bool keepRecords) {
    lastParsedFileCount_ = 0;
    scanRecords_.clear();
    if (!keepRecords && unchangedSinceLastScan()) {
        return lastScan_;
    }
    lastScan_.reset();
    if (changeWatch_ >= 0) {
        ::close(changeWatch_);
    }
    changeWatch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    auto result = std::make_shared<TranscriptArchiveScan>();
    TranscriptArchiveScan& scanned = *result;

    if (!summaryCacheRead_) {
        readSummaryCache();
    }
    const std::optional<core::UniqueFd> root = openTranscriptRoot(transcriptRoot_);
    if (!root) {
        kept_.clear();
        return result;
    }
    watch(root->get());
    struct stat rootStatus {};
    if (::fstat(root->get(), &rootStatus) == 0) {
        watchedRootDevice_ = static_cast<std::uint64_t>(rootStatus.st_dev);
        watchedRootInode_ = static_cast<std::uint64_t>(rootStatus.st_ino);
    }
    const std::vector<std::string> folders = listNames(root->get());

    // The application folders that could be listed, in load order, with their day files' names.
    struct Folder {
        std::string name;
        core::UniqueFd directory;
        std::vector<std::string> dayFiles;
    };
    std::vector<Folder> listed;
    for (const std::string& folder : folders) {
        if (folder.front() == '.' || !isTranscriptApplicationFolderName(folder)) {
            continue;
        }
        // Anything but a folder, or a link the rule refuses, is left out without being counted;
        // a folder that cannot be opened or listed is counted.
        core::UniqueFd directory;
        std::vector<std::string> names;
        try {
            directory = core::openPrivateFolderAt(root->get(), folder);
            watch(directory.get());
            names = listNames(directory.get());
        } catch (const core::FileError& error) {
            if (error.kind() != core::FileError::Kind::notFound &&
                error.kind() != core::FileError::Kind::symbolicLink &&
                error.kind() != core::FileError::Kind::notRegularFile) {
                ++scanned.skippedFileCount;
            }
            continue;
        } catch (const std::system_error&) {
            ++scanned.skippedFileCount;
            continue;
        }
        std::erase_if(names, [](const std::string& name) {
            return name.front() == '.' || name.size() <= kDayFileExtension.size() ||
                   !name.ends_with(kDayFileExtension) ||
                   !isTranscriptDateKey(
                       std::string_view(name).substr(0, name.size() - kDayFileExtension.size()));
        });
        listed.push_back(Folder{folder, std::move(directory), std::move(names)});
    }

    // One small slot per day file, in load order: a year of history has thousands, and on this
    // path every page of memory touched costs more than the work done in it.
    constexpr std::uint32_t kNotRead = std::numeric_limits<std::uint32_t>::max();
    struct Slot {
        std::uint32_t folder = 0;
        std::uint32_t file = 0;  // in its folder's day files
        std::uint32_t read = kNotRead;
        bool statusRead = false;
        TranscriptDayFileIdentity identity;
        KeptFile* kept = nullptr;
    };
    std::vector<Slot> slots;
    {
        std::size_t total = 0;
        for (const Folder& folder : listed) {
            total += folder.dayFiles.size();
        }
        slots.reserve(total);
    }
    for (std::size_t f = 0; f < listed.size(); ++f) {
        for (std::size_t i = 0; i < listed[f].dayFiles.size(); ++i) {
            Slot slot;
            slot.folder = static_cast<std::uint32_t>(f);
            slot.file = static_cast<std::uint32_t>(i);
            slots.push_back(slot);
        }
    }

    // The status of every day file, a few threads at once on a large archive, where the status
    // calls are most of what a scan costs. Starting a thread costs a new process about as much
    // as a thousand status calls (on a loaded machine more, as it waits to be run), so a year of
    // history stays on the calling thread.
    constexpr std::size_t kStatusCallsPerWorker = 1024;
    inParallel(slots.size(), kStatusCallsPerWorker, [&](std::size_t i) {
        Slot& slot = slots[i];
        const Folder& folder = listed[slot.folder];
        struct stat fileStatus {};
        slot.statusRead = ::fstatat(folder.directory.get(), folder.dayFiles[slot.file].c_str(),
                                    &fileStatus, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISREG(fileStatus.st_mode) && fileStatus.st_size <= kMaximumDayFileBytes;
        slot.identity = identityOf(fileStatus);
    });

    // What was kept of each folder, matched by name (both lists are in name order).
    std::size_t keptBefore = 0;
    for (const auto& [folder, files] : kept_) {
        keptBefore += files.size();
    }
    std::vector<std::uint32_t> toRead;
    for (std::size_t begin = 0; begin < slots.size();) {
        const Folder& folder = listed[slots[begin].folder];
        const std::size_t end = begin + folder.dayFiles.size();
        const auto keptFolder = kept_.find(folder.name);
        auto kept = keptFolder != kept_.end() ? keptFolder->second.begin()
                                              : std::vector<KeptFile>::iterator{};
        const auto keptEnd = keptFolder != kept_.end() ? keptFolder->second.end()
                                                       : std::vector<KeptFile>::iterator{};
        for (std::size_t i = begin; i < end; ++i) {
            Slot& slot = slots[i];
            const std::string& name = folder.dayFiles[slot.file];
            while (kept != keptEnd && kept->name < name) {
                ++kept;
            }
            if (!slot.statusRead) {
                continue;
            }
            if (kept != keptEnd && kept->name == name && kept->identity == slot.identity) {
                slot.kept = &*kept;
            } else {
                slot.read = static_cast<std::uint32_t>(toRead.size());
                toRead.push_back(static_cast<std::uint32_t>(i));
            }
        }
        begin = end;
    }
    const std::int64_t cutoff = recentCutoff();
    std::vector<ReadResult> reads(toRead.size());
    constexpr std::size_t kFilesPerWorker = 4;
    inParallel(toRead.size(), kFilesPerWorker, [&](std::size_t i) {
        const Slot& slot = slots[toRead[i]];
        const Folder& folder = listed[slot.folder];
        const std::string& name = folder.dayFiles[slot.file];
        const std::string_view dateKey =
            std::string_view(name).substr(0, name.size() - kDayFileExtension.size());
        try {
            reads[i] = readDayFile(folder.directory.get(), name, folder.name, dateKey, cutoff);
        } catch (const std::exception&) {
            reads[i] = ReadResult{};
        }
        if (!keepRecords) {
            reads[i].records.reset();
        }
    });
    lastParsedFileCount_ = toRead.size();

    // What stays kept moves over, without copying.
    KeptFolders stillKept;
    std::size_t stillKeptBefore = 0;
    std::size_t newlyKept = 0;
    scanned.folders.reserve(listed.size());
    scanned.files.reserve(slots.size());
    std::vector<KeptFile> keptOfFolder;
    for (std::size_t f = 0, begin = 0; f < listed.size(); ++f) {
        const auto folderIndex = static_cast<std::uint32_t>(f);
        const Folder& folder = listed[f];
        scanned.folders.push_back(folder.name);
        const std::size_t end = begin + folder.dayFiles.size();
        // A folder whose kept files all stay kept, with none added, keeps its list as it is.
        const auto before = kept_.find(folder.name);
        std::size_t staying = 0;
        bool adding = false;
        for (std::size_t i = begin; i < end; ++i) {
            const Slot& slot = slots[i];
            staying += slot.kept != nullptr ? 1 : 0;
            adding = adding || (slot.read != kNotRead && reads[slot.read].keepable);
        }
        const bool unchanged = before != kept_.end() && !adding && staying == before->second.size();
        for (std::size_t i = begin; i < end; ++i) {
            Slot& slot = slots[i];
            const std::string& name = folder.dayFiles[slot.file];
            if (!slot.statusRead) {
                ++scanned.skippedFileCount;
                continue;
            }
            if (slot.kept != nullptr) {
                scanned.skippedFileCount += slot.kept->summary->counted ? 1 : 0;
                scanned.files.push_back({folderIndex, name, slot.identity, slot.kept->summary});
                if (!unchanged) {
                    keptOfFolder.push_back(std::move(*slot.kept));
                }
                ++stillKeptBefore;
                continue;
            }
            ReadResult& read = reads[slot.read];
            if (!read.readable) {
                ++scanned.skippedFileCount;
                continue;
            }
            scanned.skippedFileCount += read.summary->counted ? 1 : 0;
            scanned.files.push_back({folderIndex, name, read.identity, read.summary});
            if (read.keepable) {
                ++newlyKept;
                keptOfFolder.push_back(
                    KeptFile{name, read.identity, read.summary, std::move(read.records)});
            } else if (keepRecords) {
                scanRecords_.emplace(scanned.files.size() - 1, std::move(read.records));
            }
        }
        if (unchanged && !before->second.empty()) {
            stillKept.emplace(folder.name, std::move(before->second));
        } else if (!keptOfFolder.empty()) {
            stillKept.emplace(folder.name, std::move(keptOfFolder));
            keptOfFolder = {};
        }
        begin = end;
    }
    for (std::size_t i = 0; i < scanned.files.size(); ++i) {
        if (scanned.files[i].summary->recordCount > 0) {
            scanned.newestFirst.push_back(static_cast<std::uint32_t>(i));
        }
    }
    scanned.oldestFirst = scanned.newestFirst;
    const auto& files = scanned.files;
    std::sort(scanned.newestFirst.begin(), scanned.newestFirst.end(),
              [&](std::uint32_t a, std::uint32_t b) {
                  return files[a].summary->latestEndedAt > files[b].summary->latestEndedAt;
              });
    std::sort(scanned.oldestFirst.begin(), scanned.oldestFirst.end(),
              [&](std::uint32_t a, std::uint32_t b) {
                  return files[a].summary->earliestEndedAt < files[b].summary->earliestEndedAt;
              });
    const bool keptChanged = newlyKept > 0 || stillKeptBefore != keptBefore;
    kept_ = std::move(stillKept);
    if (keptChanged) {
        writeSummaryCache();
    }
    lastScan_ = result;
    return result;
}

}  // namespace farvox::mcpkit
