#include "ParlivoMCPKit/ParlivoMCPTranscriptDayFileReader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <simdjson.h>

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

// The day-file names of one application folder in name order, each ended by a NUL so it can be
// handed to the system as it is: one block of text instead of a string per name.
class DayFileNames {
  public:
    std::size_t size() const { return at_.size(); }
    std::string_view operator[](std::size_t i) const {
        return {text_.data() + at_[i].offset, at_[i].size};
    }
    const char* path(std::size_t i) const { return text_.data() + at_[i].offset; }

    // Lists the folder open at `directory`; throws std::system_error when it cannot be listed.
    static DayFileNames list(int directory) {
        DayFileNames names;
        const core::UniqueFd copy(::fcntl(directory, F_DUPFD_CLOEXEC, 0));
        if (copy.get() < 0 || ::lseek(copy.get(), 0, SEEK_SET) != 0) {
            throw posixError(errno, "list folder");
        }
        // Room for every name at once, judged by the folder's size (which, on the usual file
        // systems, is at least the bytes of its names): growing would copy the names into
        // memory touched for the first time, twice over. Room reserved but never written costs
        // nothing.
        struct stat folderStatus {};
        if (::fstat(copy.get(), &folderStatus) == 0 && folderStatus.st_size > 0) {
            const auto bytes = std::min<std::size_t>(static_cast<std::size_t>(folderStatus.st_size),
                                                     std::size_t{64} << 20);
            names.text_.reserve(bytes);
            names.at_.reserve(bytes / 16);
        }
        alignas(8) char buffer[64 * 1024];
        while (true) {
            const long got = ::syscall(SYS_getdents64, copy.get(), buffer, sizeof buffer);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw posixError(errno, "list folder");
            }
            if (got == 0) {
                break;
            }
            for (long offset = 0; offset < got;) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + offset);
                offset += entry->d_reclen;
                const std::string_view name = entry->d_name;
                if (isTranscriptDayFileName(name)) {
                    names.at_.push_back({static_cast<std::uint32_t>(names.text_.size()),
                                         static_cast<std::uint32_t>(name.size())});
                    names.text_.append(name).push_back('\0');
                }
            }
        }
        std::sort(names.at_.begin(), names.at_.end(), [&](const Name& a, const Name& b) {
            return std::string_view(names.text_.data() + a.offset, a.size) <
                   std::string_view(names.text_.data() + b.offset, b.size);
        });
        return names;
    }

  private:
    struct Name {
        std::uint32_t offset;
        std::uint32_t size;
    };
    std::string text_;
    std::vector<Name> at_;
};

// A few threads that stay for one scan, so that listing the folders, reading the summary cache,
// asking for the status of every day file and reading the changed ones share one set of threads.
// Starting a thread costs a new process about as much as a hundred status calls, so the calling
// thread starts only the first, and each thread starts up to two more; each joins whatever work
// is under way as soon as it runs. Waiting threads sleep: on a machine with fewer processors
// than it shows, spinning ones take time from those that work.
class ScanWorkers {
  public:
    // `threads` besides the calling thread, which always works too. The last thread runs
    // `first` before it serves: it starts no others, and a new thread may wait to be run while
    // the thread that started it keeps busy.
    explicit ScanWorkers(std::size_t threads, std::function<void()> first = {})
        : planned_(threads), first_(std::move(first)) {
        if (threads > 0) {
            starter_ = std::thread([this] { start(1); });
        }
    }
    ~ScanWorkers() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            generation_.fetch_add(1, std::memory_order_release);
        }
        generation_.notify_all();
        if (starter_.joinable()) {
            starter_.join();
        }
    }
    ScanWorkers(const ScanWorkers&) = delete;
    ScanWorkers& operator=(const ScanWorkers&) = delete;

    // Worker 0 is the calling thread; the others are numbered from 1.
    std::size_t count() const { return planned_ + 1; }

    // Runs work(worker, 0) … work(worker, count - 1) on the threads that are running and returns
    // when all of it is done. Items are handed out in runs of `run`, so threads do not fight over
    // the counter or write next to each other's results. Small batches stay on the calling
    // thread.
    template <typename Work>
    void forEach(std::size_t count, std::size_t run, Work&& work) {
        if (planned_ == 0 || count <= run) {
            for (std::size_t i = 0; i < count; ++i) {
                work(std::size_t{0}, i);
            }
            return;
        }
        std::atomic<std::size_t> next{0};
        const std::function<void(std::size_t)> drain = [&](std::size_t worker) {
            for (std::size_t begin = next.fetch_add(run); begin < count;
                 begin = next.fetch_add(run)) {
                const std::size_t end = std::min(count, begin + run);
                for (std::size_t i = begin; i < end; ++i) {
                    work(worker, i);
                }
            }
        };
        {
            std::lock_guard lock(mutex_);
            job_ = &drain;
            busy_.store(running_, std::memory_order_relaxed);
            generation_.fetch_add(1, std::memory_order_release);
        }
        generation_.notify_all();
        drain(0);
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return busy_.load(std::memory_order_acquire) == 0; });
        // Under the lock: a thread that starts from now on waits for the next job.
        job_ = nullptr;
    }

  private:
    // Thread `worker` starts threads 2·worker and 2·worker + 1, so that all are up after a few
    // starts one after the other instead of one per thread; then it serves, and at the end it
    // waits for those it started.
    void start(std::size_t worker) {
        std::thread children[2];
        for (std::size_t c = 0; c < 2; ++c) {
            const std::size_t child = 2 * worker + c;
            if (child <= planned_) {
                children[c] = std::thread([this, child] { start(child); });
            }
        }
        if (worker == planned_ && first_) {
            first_();
        }
        serve(worker);
        for (auto& thread : children) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }

    // A thread counted in `running_` when a job is handed out is counted in `busy_` for it, and
    // reads the job without the lock; one that comes up while a job is under way helps finish
    // it.
    void serve(std::size_t worker) {
        std::uint64_t seen = 0;
        const std::function<void(std::size_t)>* job = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
            ++running_;
            seen = generation_.load(std::memory_order_relaxed);
            if (job_ != nullptr) {
                busy_.fetch_add(1, std::memory_order_relaxed);
                job = job_;
            }
        }
        while (true) {
            if (job != nullptr) {
                (*job)(worker);
                if (busy_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                    std::lock_guard lock(mutex_);
                    done_.notify_one();
                }
            }
            generation_.wait(seen, std::memory_order_acquire);
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
            seen = generation_.load(std::memory_order_relaxed);
            job = job_;
        }
    }

    const std::size_t planned_;
    const std::function<void()> first_;
    std::mutex mutex_;
    std::condition_variable done_;
    const std::function<void(std::size_t)>* job_ = nullptr;
    std::atomic<std::uint64_t> generation_{0};
    std::size_t running_ = 0;
    std::atomic<std::size_t> busy_{0};
    bool stopping_ = false;
    std::thread starter_;
};

// A day file's entry and its group in the summary cache.
constexpr std::size_t kCacheBytesPerDayFile = 144;

// How many threads besides the caller a scan of about `dayFiles` day files uses: as many as the
// machine has cores, at most eight in all, one per 256 day files.
std::size_t scanThreadsFor(std::size_t dayFiles) {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads = std::min({cores, std::size_t{8}, dayFiles / 256});
    return threads > 1 ? threads - 1 : 0;
}

// Now by the clock the file system stamps its files with.
std::int64_t fileSystemNowNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

TranscriptDayFileIdentity identityOf(const struct stat& status) {
    return TranscriptDayFileIdentity{static_cast<std::uint64_t>(status.st_dev),
                                     static_cast<std::uint64_t>(status.st_ino), status.st_size,
                                     nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
}

// A regular file of at most `maxBytes` mapped read-only, or nothing when it is missing, not a
// regular file (a link included) or too large. Its pages come from the page cache, all mapped
// by one call, instead of being copied into memory of the process's own: a new process uses the
// summary cache's entries where they lie. The summary cache is only ever replaced whole (renamed
// into place), so the mapping keeps what the file held when it was opened.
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
        void* mapped =
            ::mmap(nullptr, file.size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd.get(), 0);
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

std::size_t paddedTo8(std::size_t size) {
    return (size + 7) & ~std::size_t{7};
}

// Entries a scan made, each followed by its groups, and the names records the groups point to,
// in a few large chunks: no allocation per day file.
class EntryBlock {
  public:
    const TranscriptDayFileEntry* add(std::string_view name,
                                      const TranscriptDayFileIdentity& identity,
                                      const TranscriptDayFileSummary& summary, bool keepable) {
        TranscriptDayFileEntry entry;
        entry.identity = identity;
        entry.earliestEndedAt = summary.earliestEndedAt;
        entry.latestEndedAt = summary.latestEndedAt;
        entry.latestStartedAt = summary.latestStartedAt;
        entry.recordCount = static_cast<std::uint32_t>(summary.recordCount);
        entry.groupCount = static_cast<std::uint16_t>(summary.groups.size());
        entry.counted = summary.counted ? 1 : 0;
        entry.keepable = keepable ? 1 : 0;
        setName(entry, name);
        auto* placed = place(entry);
        auto* groups = reinterpret_cast<TranscriptDayFileGroup*>(placed + 1);
        for (std::size_t g = 0; g < summary.groups.size(); ++g) {
            const TranscriptApplicationGroup& group = summary.groups[g];
            groups[g] = TranscriptDayFileGroup{0, group.count, group.earliest, group.latest};
            point(groups[g], names(group.names->key, group.names->applicationName,
                                   group.names->bundleIdentifier));
        }
        return placed;
    }

    // A copy of an entry that lies elsewhere, with its groups and names.
    const TranscriptDayFileEntry* copy(const TranscriptDayFileEntry& entry) {
        auto* placed = place(entry);
        auto* groups = reinterpret_cast<TranscriptDayFileGroup*>(placed + 1);
        for (std::uint16_t g = 0; g < entry.groupCount; ++g) {
            groups[g] = entry.groups()[g];
            const TranscriptApplicationNamesView view = entry.groups()[g].names();
            point(groups[g], names(view.key, view.applicationName, view.bundleIdentifier));
        }
        return placed;
    }

    static void setName(TranscriptDayFileEntry& entry, std::string_view name) {
        entry.nameLength = static_cast<std::uint8_t>(name.size());
        std::memcpy(entry.nameBytes, name.data(), name.size());
    }

  private:
    // The entry and room for its groups.
    TranscriptDayFileEntry* place(const TranscriptDayFileEntry& entry) {
        auto* placed = static_cast<TranscriptDayFileEntry*>(
            allocate(sizeof entry + entry.groupCount * sizeof(TranscriptDayFileGroup)));
        std::memcpy(static_cast<void*>(placed), &entry, sizeof entry);
        return placed;
    }

    static void point(TranscriptDayFileGroup& group, const char* names) {
        group.namesOffset = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(names) -
                                                      reinterpret_cast<std::uintptr_t>(&group));
    }

    const char* names(std::string_view key, std::string_view applicationName,
                      std::string_view bundleIdentifier) {
        const std::string content = std::string(key) + '\0' + std::string(applicationName) + '\0' +
                                    std::string(bundleIdentifier);
        if (const auto found = names_.find(content); found != names_.end()) {
            return found->second;
        }
        const TranscriptApplicationNamesRecordHeader header{
            static_cast<std::uint32_t>(key.size()),
            static_cast<std::uint32_t>(applicationName.size()),
            static_cast<std::uint32_t>(bundleIdentifier.size()), 0};
        auto* record = static_cast<char*>(allocate(
            sizeof header + key.size() + applicationName.size() + bundleIdentifier.size()));
        std::memcpy(record, &header, sizeof header);
        char* text = record + sizeof header;
        std::memcpy(text, key.data(), key.size());
        std::memcpy(text + key.size(), applicationName.data(), applicationName.size());
        std::memcpy(text + key.size() + applicationName.size(), bundleIdentifier.data(),
                    bundleIdentifier.size());
        names_.emplace(content, record);
        return record;
    }

    void* allocate(std::size_t bytes) {
        bytes = paddedTo8(bytes);
        if (capacity_ - used_ < bytes) {
            constexpr std::size_t kChunk = 64 * 1024;
            capacity_ = std::max(kChunk, bytes);
            chunks_.push_back(std::make_unique<std::uint64_t[]>(capacity_ / 8));
            used_ = 0;
        }
        void* at = reinterpret_cast<char*>(chunks_.back().get()) + used_;
        used_ += bytes;
        return at;
    }

    std::vector<std::unique_ptr<std::uint64_t[]>> chunks_;
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
    std::map<std::string, const char*> names_;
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
      summaryCache_(std::move(summaryCache)) {
    // A new process on a large history starts its threads at once: they are up by the time the
    // first call comes, instead of coming up one after the other while it waits.
    struct stat cacheStatus {};
    if (!summaryCache_.empty() && ::stat(summaryCache_.c_str(), &cacheStatus) == 0 &&
        cacheStatus.st_size > 0) {
        const std::size_t threads =
            scanThreadsFor(static_cast<std::size_t>(cacheStatus.st_size) / kCacheBytesPerDayFile);
        if (threads > 0) {
            // The first answer's scan, records and reply are built in memory the process has not
            // touched yet, where each new page costs as much as dozens of status calls. A thread
            // has the kernel map that much of the heap at once while the process starts, touches
            // it and hands it back to the heap, where the answer finds it.
            constexpr std::size_t kFirstAnswerBytes = std::size_t{2} << 20;
            void* block = std::malloc(kFirstAnswerBytes);
            workers_ = std::make_shared<ScanWorkers>(threads, [block] {
                if (block == nullptr) {
                    return;
                }
                const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
                const auto at = reinterpret_cast<std::uintptr_t>(block);
                const std::uintptr_t first = (at + page - 1) & ~(page - 1);
                const std::uintptr_t end = (at + kFirstAnswerBytes) & ~(page - 1);
                // Best effort: without it (before Linux 5.14) the touches map the pages one by
                // one.
                ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
                auto* bytes = static_cast<volatile char*>(block);
                for (std::size_t offset = 0; offset < kFirstAnswerBytes; offset += page) {
                    bytes[offset] = 0;
                }
                std::free(block);
            });
        }
    }
}

std::shared_ptr<const TranscriptArchiveScan> ParlivoMCPTranscriptDayFileReader::readSummaryCache()
    const {
    constexpr std::size_t kMaximumCacheBytes = 256u << 20;
    auto mapped = MappedFile::open(summaryCache_, kMaximumCacheBytes);
    if (!mapped) {
        return nullptr;
    }
    auto storage = std::make_shared<const MappedFile>(std::move(*mapped));
    std::optional<TranscriptDayFileList> list;
    try {
        list = decodeTranscriptSummaryCache(storage->bytes(), transcriptRoot_);
    } catch (const std::exception&) {
        list.reset();
    }
    if (!list) {
        return nullptr;
    }
    auto scan = std::make_shared<TranscriptArchiveScan>();
    static_cast<TranscriptDayFileList&>(*scan) = std::move(*list);
    scan->keepableCount = scan->files.size();
    scan->storage.push_back(std::move(storage));
    return scan;
}

void ParlivoMCPTranscriptDayFileReader::writeSummaryCache(const TranscriptArchiveScan& scan) const {
    if (summaryCache_.empty()) {
        return;
    }
    TranscriptDayFileList list;
    for (std::size_t f = 0; f < scan.folders.size(); ++f) {
        const std::size_t before = list.files.size();
        for (std::size_t i = scan.folderBegin(f); i < scan.folderEnds[f]; ++i) {
            if (scan.files[i]->keepable) {
                list.files.push_back(scan.files[i]);
            }
        }
        if (list.files.size() > before) {
            list.folders.push_back(scan.folders[f]);
            list.folderIdentities.push_back(scan.folderIdentity(f));
            list.folderEnds.push_back(static_cast<std::uint32_t>(list.files.size()));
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
    if (!kept_) {
        return 0;
    }
    return static_cast<std::size_t>(
        std::count_if(kept_->files.begin(), kept_->files.end(),
                      [](const TranscriptDayFileEntry* entry) { return entry->keepable != 0; }));
}

namespace {

std::string keptRecordsKey(std::string_view folder, std::string_view name) {
    std::string key;
    key.reserve(folder.size() + 1 + name.size());
    key.append(folder).append(1, '/').append(name);
    return key;
}

}  // namespace

void ParlivoMCPTranscriptDayFileReader::pruneKeptRecords(const TranscriptArchiveScan& scan) {
    for (auto it = keptRecords_.begin(); it != keptRecords_.end();) {
        const std::string_view key = it->first;
        const std::size_t slash = key.find('/');
        const std::string_view folder = key.substr(0, slash);
        const std::string_view name = key.substr(slash + 1);
        bool held = false;
        const auto folderAt = std::lower_bound(
            scan.folders.begin(), scan.folders.end(), folder,
            [](const std::string& f, std::string_view n) { return std::string_view(f) < n; });
        if (folderAt != scan.folders.end() && *folderAt == folder) {
            const std::size_t f = static_cast<std::size_t>(folderAt - scan.folders.begin());
            const auto begin =
                scan.files.begin() + static_cast<std::ptrdiff_t>(scan.folderBegin(f));
            const auto end = scan.files.begin() + scan.folderEnds[f];
            const auto file = std::lower_bound(
                begin, end, name,
                [](const TranscriptDayFileEntry* e, std::string_view n) { return e->name() < n; });
            held =
                file != end && (*file)->name() == name && (*file)->identity == it->second.identity;
        }
        it = held ? std::next(it) : keptRecords_.erase(it);
    }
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
    if (!watchFolder(folder) && changeWatch_ >= 0) {
        ::close(changeWatch_);
        changeWatch_ = -1;
    }
}

bool ParlivoMCPTranscriptDayFileReader::watchFolder(int folder) const {
    if (changeWatch_ < 0) {
        return true;
    }
    // Through the descriptor's own link, so that the watch lies on the very folder that is
    // listed, whatever happens to its path meanwhile.
    constexpr std::uint32_t kChanges = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE |
                                       IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                       IN_MOVE_SELF;
    const std::string link = "/proc/self/fd/" + std::to_string(folder);
    return ::inotify_add_watch(changeWatch_, link.c_str(), kChanges) >= 0;
}

LoadedTranscriptHistory ParlivoMCPTranscriptDayFileReader::loadRecords() {
    std::lock_guard lock(mutex_);
    const auto scan = scanLocked(true);
    const TranscriptArchiveScan& scanned = *scan;
    LoadedTranscriptHistory history;
    history.skippedFileCount = scanned.skippedFileCount;
    for (std::size_t i = 0; i < scanned.files.size(); ++i) {
        if (scanned.files[i]->recordCount == 0) {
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
    const TranscriptDayFileEntry& entry = *scan.files[file];
    const std::string& folder = scan.folders[scan.folderOf(file)];
    const std::string name(entry.name());
    std::string key = keptRecordsKey(folder, name);
    if (const auto kept = keptRecords_.find(key);
        kept != keptRecords_.end() && kept->second.identity == entry.identity) {
        return kept->second.records;
    }
    const std::string_view dateKey =
        std::string_view(name).substr(0, name.size() - kTranscriptDayFileExtension.size());
    ReadResult result;
    try {
        const std::optional<core::UniqueFd> root = openTranscriptRoot(transcriptRoot_);
        if (!root) {
            return std::nullopt;
        }
        const core::UniqueFd directory = core::openPrivateFolderAt(root->get(), folder);
        result = readDayFile(directory.get(), name, folder, dateKey, recentCutoff());
    } catch (const std::exception&) {
        return std::nullopt;
    }
    ++lastParsedFileCount_;
    if (!result.readable) {
        return std::nullopt;
    }
    if (!asItIsNow && (result.identity != entry.identity || !entry.sameSummary(*result.summary))) {
        return std::nullopt;
    }
    if (result.keepable) {
        keptRecords_.insert_or_assign(std::move(key), KeptRecords{result.identity, result.records});
    }
    return result.records;
}

namespace {

// The files with records, newest latest record first (`newestFirst`) or oldest earliest record
// first. Each folder's day files follow each other, so its files are nearly always in order
// already, backwards for the newest first: they are taken as runs, sorted where they are not, and
// merged.
std::vector<std::uint32_t> visitOrder(const TranscriptArchiveScan& scan, bool newestFirst) {
    const auto& files = scan.files;
    const auto before = [&](std::uint32_t a, std::uint32_t b) {
        return newestFirst ? files[a]->latestEndedAt > files[b]->latestEndedAt
                           : files[a]->earliestEndedAt < files[b]->earliestEndedAt;
    };
    std::vector<std::uint32_t> order;
    order.reserve(files.size());
    std::vector<std::size_t> runEnds;
    for (std::size_t f = 0; f < scan.folders.size(); ++f) {
        const std::size_t start = order.size();
        const std::size_t begin = scan.folderBegin(f);
        const std::size_t end = scan.folderEnds[f];
        for (std::size_t k = begin; k < end; ++k) {
            const std::size_t i = newestFirst ? end - 1 - (k - begin) : k;
            if (files[i]->recordCount > 0) {
                order.push_back(static_cast<std::uint32_t>(i));
            }
        }
        if (!std::is_sorted(order.begin() + static_cast<std::ptrdiff_t>(start), order.end(),
                            before)) {
            std::sort(order.begin() + static_cast<std::ptrdiff_t>(start), order.end(), before);
        }
        if (order.size() > start) {
            runEnds.push_back(order.size());
        }
    }
    std::vector<std::uint32_t> merged(order.size());
    while (runEnds.size() > 1) {
        std::vector<std::size_t> mergedEnds;
        std::size_t start = 0;
        for (std::size_t r = 0; r < runEnds.size(); r += 2) {
            const auto first = order.begin() + static_cast<std::ptrdiff_t>(start);
            const auto middle = order.begin() + static_cast<std::ptrdiff_t>(runEnds[r]);
            const std::size_t end = r + 1 < runEnds.size() ? runEnds[r + 1] : runEnds[r];
            std::merge(first, middle, middle, order.begin() + static_cast<std::ptrdiff_t>(end),
                       merged.begin() + static_cast<std::ptrdiff_t>(start), before);
            mergedEnds.push_back(end);
            start = end;
        }
        order.swap(merged);
        runEnds = std::move(mergedEnds);
    }
    return order;
}

}  // namespace

const std::vector<std::uint32_t>& TranscriptArchiveScan::newestFirst() const {
    std::call_once(newestFirstMade_, [&] { newestFirst_ = visitOrder(*this, true); });
    return newestFirst_;
}

const std::vector<std::uint32_t>& TranscriptArchiveScan::oldestFirst() const {
    std::call_once(oldestFirstMade_, [&] { oldestFirst_ = visitOrder(*this, false); });
    return oldestFirst_;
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

    // Files and folders changed since this are not kept: a change within the same tick of the
    // file system's clock would not show. A folder's names are kept only when it has not changed
    // for a second by the file system's own clock too (which the reader's clock need not follow),
    // so that any later change gives it another time.
    const std::int64_t cutoff = recentCutoff();
    const std::int64_t folderCutoff = std::min(cutoff, fileSystemNowNanoseconds() - 1'000'000'000);
    // The summary cache is read once, by the first scan, while the folders are listed. Its size
    // tells roughly how many day files there are before any is listed.
    const bool readCache = !summaryCacheRead_ && !summaryCache_.empty();
    summaryCacheRead_ = true;
    std::size_t expectedFiles = kept_ ? kept_->files.size() : 0;
    if (readCache) {
        struct stat cacheStatus {};
        if (::stat(summaryCache_.c_str(), &cacheStatus) == 0 && cacheStatus.st_size > 0) {
            expectedFiles = static_cast<std::size_t>(cacheStatus.st_size) / kCacheBytesPerDayFile;
        }
    }
    // The threads stay with the reader: ending them would hold up the answer.
    auto* workers = static_cast<ScanWorkers*>(workers_.get());
    if (workers == nullptr || workers->count() < scanThreadsFor(expectedFiles) + 1) {
        workers_.reset();
        workers_ = std::make_shared<ScanWorkers>(scanThreadsFor(expectedFiles));
        workers = static_cast<ScanWorkers*>(workers_.get());
    }

    const std::optional<core::UniqueFd> root = openTranscriptRoot(transcriptRoot_);
    if (!root) {
        kept_ = result;
        keptRecords_.clear();
        return result;
    }
    watch(root->get());
    struct stat rootStatus {};
    if (::fstat(root->get(), &rootStatus) == 0) {
        watchedRootDevice_ = static_cast<std::uint64_t>(rootStatus.st_dev);
        watchedRootInode_ = static_cast<std::uint64_t>(rootStatus.st_ino);
    }
    std::vector<std::string> folders = listNames(root->get());
    std::erase_if(folders, [](const std::string& folder) {
        return folder.front() == '.' || !isTranscriptApplicationFolderName(folder);
    });

    // One pass over the folders, a few threads at once on a large archive: the calling thread
    // reads the cache while the others list the application folders, and each listed folder's
    // day files are asked for their status (most of what a scan costs) by whichever threads are
    // free, in runs, as soon as the folder and the cache are there. Each status is compared at
    // once with what was kept under the file's name. Anything but a folder, or a link the rule
    // refuses, is left out without being counted; a folder that cannot be opened or listed is
    // counted.
    enum Status : std::uint8_t { missing, unchanged, toRead };
    struct Folder {
        std::string name;
        core::UniqueFd directory;
        // The folder itself as found before its names were taken.
        TranscriptDayFileIdentity identity{};
        // Its day files: the kept entries' names when it is as the kept scan found it, else
        // as listed.
        const TranscriptDayFileEntry* const* keptNames = nullptr;
        DayFileNames dayFiles;
        std::size_t count = 0;
        bool listed = false;
        bool counted = false;
        // Per day file, once listed.
        std::vector<Status> statuses;
        // The kept entry of each unchanged file; for names taken from the kept entries, those.
        std::vector<const TranscriptDayFileEntry*> kept;
        std::atomic<bool> ready{false};  // listed or failed; the vectors above are sized
        std::atomic<std::size_t> nextRun{0};
        std::atomic<std::size_t> runsDone{0};
        // How many of the unchanged files count as skipped.
        std::atomic<std::size_t> keptCounted{0};
    };
    std::vector<Folder> listing(folders.size());
    std::shared_ptr<const TranscriptArchiveScan> cached;
    std::atomic<bool> cacheReady{!readCache};
    std::atomic<bool> watchFailed{false};
    std::atomic<std::size_t> nextTask{0};
    std::atomic<std::size_t> foldersDone{0};
    std::atomic<std::uint64_t> progress{0};
    auto advance = [&] {
        progress.fetch_add(1, std::memory_order_release);
        progress.notify_all();
    };
    const std::size_t firstFolder = readCache ? 1 : 0;
    const std::size_t tasks = folders.size() + firstFolder;
    constexpr std::size_t kStatusCallsPerRun = 64;
    // Each thread asks through descriptors of its own for the folders (opened again through
    // ".", so they are the very folders listed): threads sharing one descriptor all count
    // references on it at every call. Made here: a thread's first allocation would set up a heap
    // of its own.
    std::vector<std::vector<core::UniqueFd>> ownFolders(workers->count());
    for (auto& own : ownFolders) {
        own.resize(folders.size());
    }
    // What was kept of a folder: the cache's if it was read, else the last scan's; the scan and
    // the folder's index in it, or none.
    auto keptFolder =
        [&](std::string_view name) -> std::pair<const TranscriptArchiveScan*, std::size_t> {
        const TranscriptArchiveScan* keptScan = cached ? cached.get() : kept_.get();
        if (keptScan != nullptr) {
            const auto found =
                std::lower_bound(keptScan->folders.begin(), keptScan->folders.end(), name);
            if (found != keptScan->folders.end() && *found == name) {
                return {keptScan, static_cast<std::size_t>(found - keptScan->folders.begin())};
            }
        }
        return {nullptr, 0};
    };
    auto keptFilesOf = [&](std::string_view name) {
        const auto [keptScan, index] = keptFolder(name);
        std::pair<const TranscriptDayFileEntry* const*, const TranscriptDayFileEntry* const*> range{
            nullptr, nullptr};
        if (keptScan != nullptr) {
            range = {keptScan->files.data() + keptScan->folderBegin(index),
                     keptScan->files.data() + keptScan->folderEnds[index]};
        }
        return range;
    };
    auto listFolder = [&](Folder& folder, const std::string& name) {
        folder.name = name;
        try {
            folder.directory = core::openPrivateFolderAt(root->get(), folder.name);
            if (!watchFolder(folder.directory.get())) {
                watchFailed = true;
            }
            struct stat folderStatus {};
            if (::fstat(folder.directory.get(), &folderStatus) == 0) {
                folder.identity = identityOf(folderStatus);
            }
            // Whoever took the first task is reading the cache.
            while (!cacheReady.load(std::memory_order_acquire)) {
                const std::uint64_t seen = progress.load(std::memory_order_acquire);
                if (cacheReady.load(std::memory_order_acquire)) {
                    break;
                }
                progress.wait(seen, std::memory_order_acquire);
            }
            const auto [keptScan, index] = keptFolder(folder.name);
            if (keptScan != nullptr && folder.identity != TranscriptDayFileIdentity{} &&
                keptScan->folderIdentity(index) == folder.identity) {
                folder.keptNames = keptScan->files.data() + keptScan->folderBegin(index);
                folder.count = keptScan->folderEnds[index] - keptScan->folderBegin(index);
            } else {
                folder.dayFiles = DayFileNames::list(folder.directory.get());
                folder.count = folder.dayFiles.size();
            }
            folder.statuses.assign(folder.count, missing);
            if (folder.keptNames == nullptr) {
                folder.kept.assign(folder.count, nullptr);
            }
            folder.listed = true;
        } catch (const core::FileError& error) {
            folder.counted = error.kind() != core::FileError::Kind::notFound &&
                             error.kind() != core::FileError::Kind::symbolicLink &&
                             error.kind() != core::FileError::Kind::notRegularFile;
        } catch (const std::system_error&) {
            folder.counted = true;
        }
        folder.ready.store(true, std::memory_order_release);
        advance();
    };
    auto nameOf = [](const Folder& folder, std::size_t i) {
        return folder.keptNames != nullptr ? folder.keptNames[i]->name() : folder.dayFiles[i];
    };
    // Whether day file i of a folder is what was kept under its name; counts it if it is.
    auto compare = [](Folder& folder, std::size_t i, const TranscriptDayFileIdentity& identity,
                      const auto& kept, std::size_t& counted) {
        const TranscriptDayFileEntry* entry = nullptr;
        if (folder.keptNames != nullptr) {
            entry = folder.keptNames[i];
        } else {
            const std::string_view name = folder.dayFiles[i];
            const auto found = std::lower_bound(
                kept.first, kept.second, name,
                [](const TranscriptDayFileEntry* e, std::string_view n) { return e->name() < n; });
            if (found != kept.second && (*found)->name() == name) {
                entry = *found;
            }
        }
        if (entry != nullptr && entry->keepable && entry->identity == identity) {
            folder.statuses[i] = unchanged;
            if (folder.keptNames == nullptr) {
                folder.kept[i] = entry;
            }
            counted += entry->counted;
        } else {
            folder.statuses[i] = toRead;
        }
    };
    auto statusRun = [&](std::size_t worker, std::size_t f, std::size_t begin) {
        Folder& folder = listing[f];
        const auto kept = keptFilesOf(folder.name);
        int directory = folder.directory.get();
        if (worker > 0) {
            auto& own = ownFolders[worker][f];
            if (own.get() < 0) {
                own = core::UniqueFd(::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            }
            if (own.get() >= 0) {
                directory = own.get();
            }
        }
        const std::size_t end = std::min(folder.count, begin + kStatusCallsPerRun);
        std::size_t counted = 0;
        char keptName[TranscriptDayFileEntry::kMaximumNameBytes + 1];
        for (std::size_t i = begin; i < end; ++i) {
            const char* path = nullptr;
            if (folder.keptNames != nullptr) {
                const std::string_view name = folder.keptNames[i]->name();
                std::memcpy(keptName, name.data(), name.size());
                keptName[name.size()] = '\0';
                path = keptName;
            } else {
                path = folder.dayFiles.path(i);
            }
            struct stat fileStatus {};
            if (::fstatat(directory, path, &fileStatus, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(fileStatus.st_mode) || fileStatus.st_size > kMaximumDayFileBytes) {
                folder.statuses[i] = missing;
            } else {
                compare(folder, i, identityOf(fileStatus), kept, counted);
            }
        }
        folder.keptCounted.fetch_add(counted, std::memory_order_relaxed);
        const std::size_t runs = (folder.count + kStatusCallsPerRun - 1) / kStatusCallsPerRun;
        if (folder.runsDone.fetch_add(1, std::memory_order_acq_rel) + 1 == runs) {
            foldersDone.fetch_add(1, std::memory_order_release);
            advance();
        }
    };
    auto work = [&](std::size_t worker) {
        while (true) {
            const std::uint64_t seen = progress.load(std::memory_order_acquire);
            if (const std::size_t task = nextTask.fetch_add(1); task < tasks) {
                if (task < firstFolder) {
                    cached = readSummaryCache();
                    cacheReady.store(true, std::memory_order_release);
                    advance();
                } else {
                    Folder& folder = listing[task - firstFolder];
                    listFolder(folder, folders[task - firstFolder]);
                    if (!folder.listed || folder.count == 0) {
                        foldersDone.fetch_add(1, std::memory_order_release);
                        advance();
                    }
                }
                continue;
            }
            if (foldersDone.load(std::memory_order_acquire) == folders.size()) {
                return;
            }
            bool worked = false;
            // Day files are asked for once the cache is there to compare them with.
            for (std::size_t f = 0;
                 f < listing.size() && !worked && cacheReady.load(std::memory_order_acquire); ++f) {
                Folder& folder = listing[f];
                if (!folder.ready.load(std::memory_order_acquire) || !folder.listed) {
                    continue;
                }
                const std::size_t begin = folder.nextRun.fetch_add(kStatusCallsPerRun);
                if (begin < folder.count) {
                    statusRun(worker, f, begin);
                    worked = true;
                }
            }
            if (!worked) {
                // The rest is being listed or asked for by other threads.
                progress.wait(seen, std::memory_order_acquire);
            }
        }
    };
    workers->forEach(workers->count(), 1, [&](std::size_t worker, std::size_t) { work(worker); });
    if (watchFailed && changeWatch_ >= 0) {
        ::close(changeWatch_);
        changeWatch_ = -1;
    }
    if (cached) {
        mappedCache_ = cached->storage.front();
        mappedCacheBytes_ = static_cast<const MappedFile*>(mappedCache_.get())->bytes();
        kept_ = std::move(cached);
    }
    std::vector<Folder*> listed;
    listed.reserve(listing.size());
    std::size_t dayFileCount = 0;
    for (Folder& folder : listing) {
        if (folder.listed) {
            listed.push_back(&folder);
            dayFileCount += folder.count;
        } else if (folder.counted) {
            ++scanned.skippedFileCount;
        }
    }
    const std::size_t keptBefore = kept_ ? kept_->keepableCount : 0;

    // The day files to read, a few threads at once. Without a cache the listing is the first
    // sign of the archive's size.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> toReadList;
    for (std::size_t f = 0; f < listed.size(); ++f) {
        for (std::size_t i = 0; i < listed[f]->statuses.size(); ++i) {
            if (listed[f]->statuses[i] == toRead) {
                toReadList.emplace_back(static_cast<std::uint32_t>(f),
                                        static_cast<std::uint32_t>(i));
            }
        }
    }
    if (workers->count() < scanThreadsFor(toReadList.size() * 64) + 1) {
        workers_.reset();
        workers_ = std::make_shared<ScanWorkers>(scanThreadsFor(toReadList.size() * 64));
        workers = static_cast<ScanWorkers*>(workers_.get());
    }
    std::vector<ReadResult> reads(toReadList.size());
    workers->forEach(toReadList.size(), 1, [&](std::size_t, std::size_t r) {
        const Folder& folder = *listed[toReadList[r].first];
        const std::string name(nameOf(folder, toReadList[r].second));
        const std::string_view dateKey =
            std::string_view(name).substr(0, name.size() - kTranscriptDayFileExtension.size());
        try {
            reads[r] = readDayFile(folder.directory.get(), name, folder.name, dateKey, cutoff);
        } catch (const std::exception&) {
            reads[r] = ReadResult{};
        }
        // Only the summary is wanted: the records of a whole history are not held at once.
        if (!keepRecords) {
            reads[r].records.reset();
        }
    });
    lastParsedFileCount_ = toReadList.size();

    // The new scan: kept entries where they lie, new ones in a block of this scan's. The storage
    // of the kept entries comes along; when it has grown to many blocks, the kept entries that
    // lie in blocks are copied into the new one, so that a long-running process holds a bounded
    // number of them.
    auto block = std::make_shared<EntryBlock>();
    constexpr std::size_t kMaximumStorageBlocks = 8;
    const bool compact = kept_ && kept_->storage.size() >= kMaximumStorageBlocks;
    const std::string_view mappedBytes = mappedCacheBytes_;
    auto inMappedCache = [&](const TranscriptDayFileEntry* entry) {
        const auto* at = reinterpret_cast<const char*>(entry);
        return !mappedBytes.empty() && at >= mappedBytes.data() &&
               at < mappedBytes.data() + mappedBytes.size();
    };
    std::size_t stillKept = 0;
    std::size_t newlyKept = 0;
    scanned.folders.reserve(listed.size());
    scanned.folderEnds.reserve(listed.size());
    scanned.files.reserve(dayFileCount);
    std::size_t read = 0;
    scanned.folderIdentities.reserve(listed.size());
    bool folderIdentitiesChanged = false;
    for (const Folder* folder : listed) {
        scanned.folders.push_back(folder->name);
        scanned.skippedFileCount += static_cast<std::int64_t>(folder->keptCounted.load());
        bool allKept = true;
        for (std::size_t i = 0; i < folder->statuses.size(); ++i) {
            switch (folder->statuses[i]) {
                case missing:
                    ++scanned.skippedFileCount;
                    allKept = false;
                    break;
                case unchanged: {
                    const TranscriptDayFileEntry* entry =
                        folder->keptNames != nullptr ? folder->keptNames[i] : folder->kept[i];
                    if (compact && !inMappedCache(entry)) {
                        entry = block->copy(*entry);
                    }
                    scanned.files.push_back(entry);
                    ++stillKept;
                    break;
                }
                case toRead: {
                    ReadResult& result = reads[read++];
                    allKept = allKept && result.readable && result.keepable;
                    if (!result.readable) {
                        ++scanned.skippedFileCount;
                        break;
                    }
                    const std::string_view name = nameOf(*folder, i);
                    const TranscriptDayFileEntry* entry =
                        block->add(name, result.identity, *result.summary, result.keepable);
                    scanned.skippedFileCount += entry->counted;
                    scanned.files.push_back(entry);
                    if (result.keepable) {
                        ++newlyKept;
                        if (keepRecords) {
                            keptRecords_.insert_or_assign(
                                keptRecordsKey(folder->name, name),
                                KeptRecords{result.identity, std::move(result.records)});
                        }
                    } else if (keepRecords) {
                        scanRecords_.emplace(scanned.files.size() - 1, std::move(result.records));
                    }
                    break;
                }
            }
        }
        scanned.folderEnds.push_back(static_cast<std::uint32_t>(scanned.files.size()));
        // The next scan may take this folder's names from here if it finds the folder as it is
        // now: when every day file in it is kept, and the folder has not changed for a while.
        TranscriptDayFileIdentity identity{};
        if (allKept && folder->count > 0 && folder->identity.modifiedNanoseconds < folderCutoff &&
            folder->identity.changedNanoseconds < cutoff) {
            identity = folder->identity;
        }
        scanned.folderIdentities.push_back(identity);
        const auto [keptScan, index] = keptFolder(folder->name);
        const TranscriptDayFileIdentity keptIdentity =
            keptScan != nullptr ? keptScan->folderIdentity(index) : TranscriptDayFileIdentity{};
        folderIdentitiesChanged = folderIdentitiesChanged || identity != keptIdentity;
    }
    if (compact) {
        if (mappedCache_) {
            scanned.storage.push_back(mappedCache_);
        }
    } else if (kept_) {
        scanned.storage = kept_->storage;
    }
    scanned.storage.push_back(std::move(block));
    scanned.keepableCount = stillKept + newlyKept;
    const bool keptChanged = newlyKept > 0 || stillKept != keptBefore || folderIdentitiesChanged;
    kept_ = result;
    pruneKeptRecords(scanned);
    if (keptChanged) {
        writeSummaryCache(scanned);
    }
    lastScan_ = result;
    return result;
}

}  // namespace farvox::mcpkit
