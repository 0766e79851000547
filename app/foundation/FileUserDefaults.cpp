/*
 * Keeps typed settings in memory and saves them as one JSON document. Loading fills the entries,
 * each holding a decoded value and its JSON text; reads use the value, and saving joins the texts.
 * A change saves the whole document, at once or, with deferred writes, after a delay through a
 * separate writer. Texts are numbered as they are made, and the disk part drops one that arrives
 * after a newer one. A file that cannot be used is moved aside or, failing that, left alone with
 * saving off.
 */
#include "app/foundation/FileUserDefaults.h"

#include <cmath>
#include <system_error>

#include "platform/core/Base64.h"
#include "platform/core/Clock.h"
#include "platform/core/Iso8601.h"
#include "platform/core/Json.h"
#include "platform/core/PrivateFiles.h"

namespace farvox::foundation {

namespace {

using core::Json;

// documentText writes this number as a literal 1; the two must change together, or load would set
// aside a file this class wrote itself.
constexpr int kFormatVersion = 1;

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// JSON has no notation for NaN or infinity, so these become strings, which decodeDouble turns back
// into numbers.
Json encodeDouble(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    return value;
}

std::optional<double> decodeDouble(const Json& value) {
    if (value.is_number()) {
        return value.get<double>();
    }
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (text == "nan") {
            return std::nan("");
        }
        if (text == "inf") {
            return HUGE_VAL;
        }
        if (text == "-inf") {
            return -HUGE_VAL;
        }
    }
    return std::nullopt;
}

// The type tag is needed because the JSON value alone would not tell a date from a double, or data
// from a string.
Json encodeValue(const DefaultsValue& value) {
    return std::visit(Overloaded{
                          [](bool b) {
                              return Json{{"type", "bool"}, {"value", b}};
                          },
                          [](std::int64_t i) {
                              return Json{{"type", "integer"}, {"value", i}};
                          },
                          [](std::uint64_t u) {
                              return Json{{"type", "unsigned"}, {"value", u}};
                          },
                          [](double d) {
                              return Json{{"type", "double"}, {"value", encodeDouble(d)}};
                          },
                          [](const std::string& s) {
                              return Json{{"type", "string"}, {"value", s}};
                          },
                          [](const DefaultsData& d) {
                              return Json{{"type", "data"}, {"value", core::base64Encode(d.bytes)}};
                          },
                          [](const core::WallTime& t) {
                              return Json{
                                  {"type", "date"},
                                  {"value", encodeDouble(core::secondsSinceReferenceDate(t))}};
                          },
                          [](const std::vector<std::string>& a) {
                              return Json{{"type", "stringArray"}, {"value", a}};
                          },
                      },
                      value);
}

// The value of an entry, or none when its kind is unknown or its content does not fit it.
std::optional<DefaultsValue> decodeValue(const Json& entry) {
    if (!entry.is_object()) {
        return std::nullopt;
    }
    const auto type = entry.find("type");
    const auto value = entry.find("value");
    if (type == entry.end() || value == entry.end() || !type->is_string()) {
        return std::nullopt;
    }
    const auto& kind = type->get_ref<const std::string&>();
    if (kind == "bool" && value->is_boolean()) {
        return DefaultsValue{value->get<bool>()};
    }
    // A non-negative number is parsed as unsigned, so the upper bound is checked before it goes
    // into int64_t: 9223372036854775807 is accepted, 9223372036854775808 is not. Negative numbers
    // need no such check.
    if (kind == "integer" && value->is_number_integer() &&
        (!value->is_number_unsigned() ||
         value->get<std::uint64_t>() <=
             static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
        return DefaultsValue{value->get<std::int64_t>()};
    }
    if (kind == "unsigned" && value->is_number_unsigned()) {
        return DefaultsValue{value->get<std::uint64_t>()};
    }
    if (kind == "double") {
        if (auto number = decodeDouble(*value)) {
            return DefaultsValue{*number};
        }
    }
    if (kind == "string" && value->is_string()) {
        return DefaultsValue{value->get<std::string>()};
    }
    if (kind == "data" && value->is_string()) {
        if (auto bytes = core::base64Decode(value->get_ref<const std::string&>())) {
            return DefaultsValue{DefaultsData{std::move(*bytes)}};
        }
    }
    if (kind == "date") {
        if (auto seconds = decodeDouble(*value)) {
            return DefaultsValue{core::fromSecondsSinceReferenceDate(*seconds)};
        }
    }
    if (kind == "stringArray" && value->is_array()) {
        std::vector<std::string> texts;
        for (const auto& element : *value) {
            // One element of another type rejects the whole array, so a caller never gets a
            // shortened list.
            if (!element.is_string()) {
                return std::nullopt;
            }
            texts.push_back(element.get<std::string>());
        }
        return DefaultsValue{std::move(texts)};
    }
    return std::nullopt;
}

}  // namespace

FileUserDefaults::FileUserDefaults(std::filesystem::path file, core::Logger& logger)
    : file_(std::move(file)), logger_(logger) {
    core::removeStaleAtomicTemporaries(file_.parent_path(), core::SystemClock::shared().now(),
                                       file_.filename().string());
    // load has to come before disk_ is made: it may clear file_, and Disk is built from that path.
    load();
    disk_ = std::make_shared<Disk>(file_, logger_);
}

FileUserDefaults::FileUserDefaults(std::filesystem::path file, core::Logger& logger,
                                   DeferredWrites deferred)
    : FileUserDefaults(std::move(file), logger) {
    deferred_.emplace(deferred);
}

FileUserDefaults::~FileUserDefaults() {
    // This covers a write still waiting for its delay. One already handed to the writer owns its
    // text and shares Disk, so it can run after this object is gone.
    flush();
}

std::filesystem::path FileUserDefaults::standardPath(const std::filesystem::path& configHome) {
    return configHome / "Farvox" / "defaults.json";
}

void FileUserDefaults::load() {
    std::optional<std::string> text;
    try {
        text = core::readFileBoundedIfExists(file_, kMaximumFileSize);
    } catch (const core::FileError& error) {
        setAside(error.what());
        return;
    }
    if (!text) {
        return;
    }
    const auto document = core::parseJson(*text);
    if (!document || !document->is_object()) {
        setAside("not a JSON object");
        return;
    }
    const auto version = document->find("formatVersion");
    const auto values = document->find("values");
    if (version == document->end() || !version->is_number_integer() ||
        version->get<std::int64_t>() != kFormatVersion || values == document->end() ||
        !values->is_object()) {
        setAside("unsupported format");
        return;
    }
    for (const auto& [key, entry] : values->items()) {
        // The text is kept even when decodeValue gives none: an entry of type "color" is hidden
        // from object and keys, yet documentText writes it back.
        entries_.insert_or_assign(key, Entry{decodeValue(entry), core::toCompactJson(entry)});
    }
}

void FileUserDefaults::setAside(const std::string& reason) {
    for (int attempt = 1; attempt < 1000; ++attempt) {
        auto candidate = file_;
        candidate += attempt == 1 ? ".unreadable" : ".unreadable-" + std::to_string(attempt);
        std::error_code error;
        // symlink_status does not follow links, so a dangling link also counts as a taken name.
        // The names tried run from .unreadable and .unreadable-2 up to .unreadable-999.
        if (std::filesystem::symlink_status(candidate, error).type() !=
            std::filesystem::file_type::not_found) {
            continue;
        }
        std::filesystem::rename(file_, candidate, error);
        if (error) {
            break;
        }
        // file_ keeps its path here, so the next save creates a fresh document in the old one's
        // place.
        setAsidePath_ = candidate;
        logger_.log("DEFAULTS unreadable reason=" + reason +
                    " kept_as=" + candidate.filename().string());
        return;
    }
    // The unreadable file cannot be moved: never write over it.
    file_.clear();
    logger_.log("DEFAULTS unreadable reason=" + reason + " kept_as=none writes=off");
}

std::optional<DefaultsValue> FileUserDefaults::object(std::string_view key) const {
    if (auto it = entries_.find(key); it != entries_.end()) {
        return it->second.value;
    }
    return std::nullopt;
}

// The JSON text is made once, at the change, so saving does not encode unchanged entries again. It
// must be made before value is moved into the entry.
FileUserDefaults::Entry FileUserDefaults::makeEntry(DefaultsValue value) {
    // Base64 needs no escaping: large data values are written without a JSON detour.
    auto encoded = std::holds_alternative<DefaultsData>(value)
                       ? R"({"type":"data","value":")" +
                             core::base64Encode(std::get<DefaultsData>(value).bytes) + "\"}"
                       : core::toCompactJson(encodeValue(value));
    return Entry{std::move(value), std::move(encoded)};
}

void FileUserDefaults::setObject(std::string_view key, DefaultsValue value) {
    entries_.insert_or_assign(std::string(key), makeEntry(std::move(value)));
    changed();
}

void FileUserDefaults::setObjects(DefaultsValues values) {
    if (values.empty()) {
        return;
    }
    for (auto& [key, value] : values) {
        entries_.insert_or_assign(std::move(key), makeEntry(std::move(value)));
    }
    // Called once after the loop, so a batch of ten values makes one document, not ten.
    changed();
}

void FileUserDefaults::removeObject(std::string_view key) {
    if (auto it = entries_.find(key); it != entries_.end()) {
        entries_.erase(it);
        changed();
    }
}

std::vector<std::string> FileUserDefaults::keys() const {
    std::vector<std::string> result;
    for (const auto& [key, entry] : entries_) {
        if (entry.value) {
            result.push_back(key);
        }
    }
    return result;
}

void FileUserDefaults::changed() {
    // The path is empty once setAside has given up; changes then stay in memory only.
    if (file_.empty()) {
        return;
    }
    if (!deferred_) {
        disk_->write(++textNumber_, documentText());
        return;
    }
    // The first change starts the delay and later ones join it without moving it: with a delay of
    // 500 ms, changes at 0 and 400 ms are saved together at 500 ms.
    if (pendingWrite_.isArmed()) {
        return;
    }
    auto& owner = deferred_->owner;
    pendingWrite_ = core::ScheduledTask(owner, owner.postAfter(deferred_->delay, [this] {
        pendingWrite_ = {};
        // Number and text are taken together, so a higher number means newer content. The writer's
        // task holds its own copies and uses no member of this object.
        deferred_->writer.post([disk = disk_, number = ++textNumber_, text = documentText()] {
            disk->write(number, text);
        });
    }));
}

void FileUserDefaults::flush() {
    if (!pendingWrite_.isArmed()) {
        return;
    }
    pendingWrite_.cancel();
    // The new number is higher than that of a text still queued at the writer, so Disk drops the
    // queued one if it arrives later.
    disk_->write(++textNumber_, documentText());
}

std::string FileUserDefaults::documentText() const {
    // An estimate to avoid regrowth: the 16 covers an entry's separator, indent, quotes and colon,
    // 10 characters at most. Escapes in a key may exceed it, and the string then grows.
    std::size_t size = 64;
    for (const auto& [key, entry] : entries_) {
        size += key.size() + entry.encoded.size() + 16;
    }
    std::string text;
    text.reserve(size);
    text += "{\n  \"formatVersion\": 1,\n  \"values\": {";
    bool first = true;
    for (const auto& [key, entry] : entries_) {
        text += first ? "\n    " : ",\n    ";
        first = false;
        // The key goes through the JSON encoder for its quotes and escapes; the entry's text is
        // already JSON and is added as it is.
        text += core::toCompactJson(Json(key));
        text += ": ";
        text += entry.encoded;
    }
    text += first ? "}\n}\n" : "\n  }\n}\n";
    return text;
}

void FileUserDefaults::Disk::write(std::uint64_t number, const std::string& text) {
    const std::lock_guard lock(mutex);
    // With text 5 written, a late text 4 is dropped, as it would bring back older settings.
    if (number <= written) {
        return;
    }
    // Counted even if the write then fails: no older text may follow, and the next one holds the
    // full document again.
    written = number;
    try {
        core::ensurePrivateDirectory(file.parent_path());
        core::writeFileAtomically(file, text, 0600);
    } catch (const std::exception& error) {
        logger.log(std::string("DEFAULTS write_failed reason=") + error.what());
    }
}

}  // namespace farvox::foundation
