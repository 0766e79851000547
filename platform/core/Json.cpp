#include "platform/core/Json.h"

#include "platform/core/RawValueTable.h"

namespace farvox::core {

namespace {

std::string dump(const Json& value, int indent) {
    return value.dump(indent, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

// Checks what nlohmann's parser lets through: a NUL byte (it takes one as the end of the input,
// so "{}\0garbage" would pass) and nesting deeper than kMaxJsonDepth, counted outside strings.
// Everything else malformed is left for the parser to reject.
bool passesPreScan(std::string_view text) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (c == '\0') {
            return false;
        }
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                if (++depth > kMaxJsonDepth) {
                    return false;
                }
                break;
            case ']':
            case '}':
                if (depth > 0) {
                    --depth;
                }
                break;
            default:
                break;
        }
    }
    return true;
}

}  // namespace

std::string toCompactJson(const Json& value) {
    return dump(value, -1);
}

std::string toPrettyJson(const Json& value) {
    return dump(value, 2);
}

std::optional<Json> parseJson(std::string_view text) {
    if (!passesPreScan(text)) {
        return std::nullopt;
    }
    Json result = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false,
                              /*ignore_comments=*/false);
    if (result.is_discarded()) {
        return std::nullopt;
    }
    return result;
}

Json parseJsonOrThrow(std::string_view text) {
    if (!passesPreScan(text)) {
        throw JsonParseError("JSON text with a NUL byte or nesting deeper than " +
                             std::to_string(kMaxJsonDepth) + " levels");
    }
    try {
        return Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/true,
                           /*ignore_comments=*/false);
    } catch (const Json::exception& error) {
        throw JsonParseError(error.what());
    }
}

void assignJsonString(Json& json, std::string_view text) {
    json = std::string(text);
}

}  // namespace farvox::core
