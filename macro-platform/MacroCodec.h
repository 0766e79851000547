/*
 * Declares the codec for macro documents and the one exception type through which it reports a
 * refused document. A caller catches MacroCodecError, branches on kind() and reads the accessors
 * that this kind fills; the others stay zero or empty. The codec holds no state, so one object can
 * serve any number of calls in any order.
 */
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "macro-platform/MacroModel.h"
#include "macro-platform/MacroValidator.h"

namespace farvox::macro {

// Created only through the static makers, as the constructor is private; this keeps kind, details
// and message in step.
class MacroCodecError : public std::exception {
  public:
    enum class Kind {
        fileTooLarge,
        unknownField,
        decodingFailed,
        validationFailed,
        invalidJSON,
        invalidRoot,
        invalidParameters,
    };

    static MacroCodecError fileTooLarge(std::int64_t maximumBytes);
    static MacroCodecError unknownField(std::string path, std::string field);
    static MacroCodecError decodingFailed(std::string description);
    static MacroCodecError validationFailed(std::vector<MacroValidationIssue> issues);
    static MacroCodecError invalidJSON();
    static MacroCodecError invalidRoot();
    static MacroCodecError invalidParameters();

    Kind kind() const { return kind_; }
    std::int64_t maximumBytes() const { return maximumBytes_; }
    const std::string& path() const { return path_; }
    const std::string& field() const { return field_; }
    // The bare decoding message, without the prefix that description() puts before it.
    const std::string& detail() const { return detail_; }
    const std::vector<MacroValidationIssue>& issues() const { return issues_; }

    // The error's fixed text.
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const MacroCodecError& a, const MacroCodecError& b);

  private:
    explicit MacroCodecError(Kind kind) : kind_(kind) {}
    Kind kind_;
    std::int64_t maximumBytes_ = 0;
    std::string path_;
    std::string field_;
    std::string detail_;
    std::vector<MacroValidationIssue> issues_;
    std::string description_;
};

// Strict reading and writing of one macro document.
class MacroCodec {
  public:
    // Counted in bytes and inclusive: a document of 262144 bytes is read, one of 262145 is refused
    // before parsing.
    static constexpr std::size_t maximumDocumentBytes = 262144;

    // Throws MacroCodecError.
    MacroDefinition decode(std::string_view bytes) const;
    // Throws MacroCodecError::validationFailed, or the JSON writer's own error.
    std::string encode(const MacroDefinition& definition) const;

    // Throws unknownField or invalidParameters.
    static void rejectUnknownFields(const nlohmann::json& root);
    // Expects an object: an array would be walked with its indexes as keys. The path is used only
    // for the error.
    static void rejectUnknownKeys(const nlohmann::json& object,
                                  std::initializer_list<std::string_view> allowed,
                                  const std::string& path);
};

}  // namespace farvox::macro
