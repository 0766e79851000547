#pragma once

#include <string>
#include <string_view>

namespace farvox::core {

// Where components send their diagnostic lines. Components take a Logger& in their constructor
// (the application's runtime log when it runs, a MemoryLogger in tests).
class Logger {
  public:
    virtual ~Logger() = default;
    virtual void log(std::string_view message) noexcept = 0;
};

// A field of a log line: keeps ASCII letters, digits, "-", "." and "_"; any other character
// becomes one "_"; empty becomes "unknown".
std::string sanitizeLogField(std::string_view text);

// A flag's value in a log line: "true" or "false".
inline const char* logBool(bool value) {
    return value ? "true" : "false";
}

// The domain of an operating-system error number in the runtime log's error fields.
inline constexpr std::string_view kPosixErrorDomain = "NSPOSIXErrorDomain";

// The error of a log line: "<prefix>_domain=<domain> <prefix>_code=<code>". Prefix and domain are
// cleaned as sanitizeLogField does.
std::string errorLogFields(std::string_view domain, long long code,
                           std::string_view prefix = "error");

}  // namespace farvox::core
