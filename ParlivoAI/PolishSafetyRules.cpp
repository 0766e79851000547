#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

#include "ParlivoAI/DeepSeekTextPolishingClient.h"
#include "platform/core/Text.h"

namespace farvox::ai {

namespace {

constexpr std::size_t kMinimumLengthBound = 200;
constexpr std::size_t kLengthFactor = 3;
constexpr std::size_t kShortestCheckedContext = 16;

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace

std::vector<std::string> numberTokens(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    static const icu::UnicodeString pattern(u"\\d+(?:[.,:]\\d+)*");
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(pattern, 0, status));
    if (U_FAILURE(status) || !compiled) {
        return {};
    }
    const auto subject = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(subject, status));
    if (U_FAILURE(status) || !matcher) {
        return {};
    }
    std::vector<std::string> tokens;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const auto start = matcher->start(status);
        const auto end = matcher->end(status);
        if (U_FAILURE(status)) {
            break;
        }
        std::string token;
        subject.tempSubStringBetween(start, end).toUTF8String(token);
        tokens.push_back(std::move(token));
    }
    return tokens;
}

bool isSafeResult(std::string_view refinedText, const DeepSeekPolishInput& input) {
    if (refinedText.empty()) {
        return false;
    }
    const auto bound =
        std::max(kLengthFactor * core::graphemeCount(input.currentDictation), kMinimumLengthBound);
    if (core::graphemeCount(refinedText) > bound) {
        return false;
    }
    if (contains(refinedText, "```") || contains(refinedText, "{\"refinedText\"")) {
        return false;
    }
    for (const auto& number : numberTokens(input.currentDictation)) {
        if (!contains(refinedText, number)) {
            return false;
        }
    }
    for (const auto& term : input.programmingTerms) {
        if (!term.isEnabled || !term.isProtected) {
            continue;
        }
        const auto spoken = std::find_if(
            term.spokenAliases.begin(), term.spokenAliases.end(), [&](const std::string& alias) {
                return !alias.empty() && core::containsFolded(input.currentDictation, alias);
            });
        if (spoken != term.spokenAliases.end() && !contains(refinedText, term.canonicalText)) {
            return false;
        }
    }
    for (const auto* context : {&input.contextBefore, &input.contextAfter}) {
        if (core::graphemeCount(*context) >= kShortestCheckedContext &&
            contains(refinedText, *context)) {
            return false;
        }
    }
    return true;
}

}  // namespace farvox::ai
