#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ParlivoAI/ProgrammingTerm.h"
#include "platform/core/JsonFwd.h"
#include "platform/qt/HttpFetcher.h"

namespace farvox::core {
class Scheduler;
}

namespace farvox::ai {

// One dictated text with what surrounds it in its field, and the user's terms.
// How many characters of the field's text before and after the dictation go with a request.
inline constexpr std::size_t kPolishContextCharacters = 100;

struct DeepSeekPolishInput {
    std::string applicationName;
    std::string bundleIdentifier;
    std::string contextBefore;
    std::string contextAfter;
    std::string currentDictation;
    std::vector<ProgrammingTerm> programmingTerms;

    friend bool operator==(const DeepSeekPolishInput&, const DeepSeekPolishInput&) = default;
};

class DeepSeekTextPolishingError : public std::runtime_error {
  public:
    enum class Kind {
        httpStatus,
        invalidAPIKey,
        requestEncodingFailed,
        invalidResponse,
        emptyResult,
        unsafeResult
    };
    explicit DeepSeekTextPolishingError(Kind kind, int statusCode = 0);
    Kind kind() const { return kind_; }
    // The HTTP status of httpStatus, 0 otherwise.
    int statusCode() const { return statusCode_; }
    friend bool operator==(const DeepSeekTextPolishingError& a,
                           const DeepSeekTextPolishingError& b) {
        return a.kind_ == b.kind_ && a.statusCode_ == b.statusCode_;
    }

  private:
    Kind kind_;
    int statusCode_;
};

// The endpoint compiled in (HTTPS; the build may aim it elsewhere).
std::string defaultPolishingEndpoint();

// Sends one dictated text to the chat-completions service and returns the polished text once it
// passed the safety rules. Writes one log line per request sent (counts only: never the text,
// the context, the terms, the key or the reply) and none when the request cannot be built.
// Runs on the thread of the fetcher; completions come there too, never inside polish().
class DeepSeekTextPolishingClient {
  public:
    using Logger = std::function<void(const std::string&)>;
    // Exactly one of the two is set: the refined text, or a DeepSeekTextPolishingError, or the
    // fetcher's transport error (qtplatform::NetworkTransferError) unchanged.
    using Completion = std::function<void(std::optional<std::string>, std::exception_ptr)>;

    // `endpoint` must be an https URL, or http to 127.0.0.1 (tests); anything else throws
    // std::invalid_argument. The scheduler's monotonic clock times the requests.
    DeepSeekTextPolishingClient(qtplatform::HttpFetcher& http, core::Scheduler& scheduler,
                                Logger logger, std::string endpoint = defaultPolishingEndpoint());

    static constexpr std::chrono::seconds kTimeout{20};
    // A reply larger than this is not one the service sends for a dictation.
    static constexpr std::size_t kMaximumReplySize = 4 * 1024 * 1024;

    // Calling the handle off (or dropping it) before the completion ends the transfer and closes
    // its connection; it is logged as a failed transfer and the completion is never called.
    [[nodiscard]] qtplatform::CancellableHandle polish(const DeepSeekPolishInput& input,
                                                       const std::string& apiKey,
                                                       Completion completion);

    struct Request {
        qtplatform::HttpRequest http;
        std::string body;
    };
    // Throws DeepSeekTextPolishingError (invalidAPIKey, requestEncodingFailed).
    Request makeRequest(const DeepSeekPolishInput& input, const std::string& apiKey) const;

    static std::vector<core::Json> termPayloads(const std::vector<ProgrammingTerm>& terms);
    // Throws DeepSeekTextPolishingError (invalidResponse, emptyResult).
    static std::string parseRefinedText(std::string_view body);
    static const std::string& systemPrompt();

  private:
    qtplatform::HttpFetcher& http_;
    core::Scheduler& scheduler_;
    Logger logger_;
    std::string endpoint_;
};

// The safety rules a refined text must pass before it may replace the dictation.
bool isSafeResult(std::string_view refinedText, const DeepSeekPolishInput& input);
// Every match of \d+(?:[.,:]\d+)* (any Unicode decimal digit) in order.
std::vector<std::string> numberTokens(std::string_view text);

}  // namespace farvox::ai
