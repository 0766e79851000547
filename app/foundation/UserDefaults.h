#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/core/Clock.h"

namespace farvox::foundation {

// Bytes stored as a data value (as opposed to a text).
struct DefaultsData {
    std::string bytes;
    friend bool operator==(const DefaultsData&, const DefaultsData&) = default;
};

// A stored value keeps its kind, so that a missing key, a value of the wrong kind and a value
// whose content cannot be decoded stay apart for the reader.
using DefaultsValue = std::variant<bool, std::int64_t, std::uint64_t, double, std::string,
                                   DefaultsData, core::WallTime, std::vector<std::string>>;

// Values stored together, in order: a key given twice keeps its last value.
using DefaultsValues = std::vector<std::pair<std::string, DefaultsValue>>;

// The typed key-value store that keeps the preferences. Backends implement the five primitive
// operations; the typed readers and writers on top are the same for every backend.
//
// Typed readers and what they make of a value of another kind:
// - boolForKey: numbers are true when not zero; texts are true when they read "true" or "yes"
//   in any letter case or hold a non-zero decimal integer; everything else (and a missing key)
//   is false.
// - integerForKey: integers as they are (unsigned ones above the signed range give its
//   largest value), floats truncated toward zero and clamped (NaN gives 0), Booleans 0 or 1,
//   texts holding a decimal integer that value; everything else 0.
// - doubleForKey: numbers as doubles, Booleans 0 or 1, texts holding a decimal number that
//   value; everything else 0.
// - stringForKey: texts; numbers as their decimal text, Booleans as "1" or "0"; else none.
// - dataForKey, dateForKey, stringArrayForKey: only values of exactly that kind; else none.
// - numberForKey: any number or Boolean as an unsigned 64-bit value (negative numbers and NaN
//   give 0, larger values the largest); none for every other kind.
// Every store is used from one thread at a time.
class UserDefaults {
  public:
    virtual ~UserDefaults() = default;

    virtual std::optional<DefaultsValue> object(std::string_view key) const = 0;
    virtual void setObject(std::string_view key, DefaultsValue value) = 0;
    // Stores every value in one change: a backend that keeps its values in a file rewrites it
    // once, so that a crash leaves either all of them or none. An empty list changes nothing.
    virtual void setObjects(DefaultsValues values) = 0;
    virtual void removeObject(std::string_view key) = 0;
    // Every stored key, sorted.
    virtual std::vector<std::string> keys() const = 0;
    // Writes what is stored and not yet kept for good before returning (at quit, before an
    // export); a backend that keeps everything at once has nothing to do.
    virtual void flush() {}

    bool contains(std::string_view key) const { return object(key).has_value(); }

    bool boolForKey(std::string_view key) const;
    std::int64_t integerForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    std::optional<std::string> stringForKey(std::string_view key) const;
    std::optional<std::string> dataForKey(std::string_view key) const;
    std::optional<core::WallTime> dateForKey(std::string_view key) const;
    std::optional<std::vector<std::string>> stringArrayForKey(std::string_view key) const;
    std::optional<std::uint64_t> numberForKey(std::string_view key) const;

    void setBool(std::string_view key, bool value) { setObject(key, value); }
    void setInteger(std::string_view key, std::int64_t value) { setObject(key, value); }
    void setUnsigned(std::string_view key, std::uint64_t value) { setObject(key, value); }
    void setDouble(std::string_view key, double value) { setObject(key, value); }
    void setString(std::string_view key, std::string value) {
        setObject(key, DefaultsValue{std::move(value)});
    }
    void setData(std::string_view key, std::string bytes) {
        setObject(key, DefaultsData{std::move(bytes)});
    }
    void setDate(std::string_view key, core::WallTime value) { setObject(key, value); }
    void setStringArray(std::string_view key, std::vector<std::string> value) {
        setObject(key, std::move(value));
    }
};

// Values held in memory only: for temporary suites (screenshot modes) and tests.
class MemoryUserDefaults final : public UserDefaults {
  public:
    std::optional<DefaultsValue> object(std::string_view key) const override;
    void setObject(std::string_view key, DefaultsValue value) override;
    void setObjects(DefaultsValues values) override;
    void removeObject(std::string_view key) override;
    std::vector<std::string> keys() const override;

  private:
    std::map<std::string, DefaultsValue, std::less<>> values_;
};

}  // namespace farvox::foundation
