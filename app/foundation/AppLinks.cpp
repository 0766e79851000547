/*
 * Checks the program's fixed links while it is compiled and, at run time, picks the website for a
 * locale, marks links as shared from Linux and looks for the installed readme. The character tests
 * serve both sides: isValidUrlText guards the constants and also decides whether makeShareURL
 * reworks its input. Nothing here keeps state between calls.
 */
#include "app/foundation/AppLinks.h"

#include <optional>
#include <system_error>
#include <vector>

namespace farvox::foundation {

namespace {

constexpr bool isAlpha(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
constexpr bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a character that isHex accepts. Setting bit 0x20 makes a letter lowercase, so 'B'
// becomes 'b' and gives 11.
constexpr int hexValue(char c) {
    if (isDigit(c)) {
        return c - '0';
    }
    return (c | 0x20) - 'a' + 10;
}

// Characters a URL may hold as they are (RFC 3986 unreserved and reserved), and "%" escapes.
constexpr bool isValidUrlText(std::string_view text) {
    constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text: in "a%4" the sign is at 1, and 1 + 2 reaches
            // the size 3.
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) {
                return false;
            }
            i += 2;
        } else if (!isAlpha(c) && !isDigit(c) && allowed.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// A scheme, when the text has one, is a letter followed by letters, digits, "+", "-" or ".".
bool hasValidScheme(std::string_view text) {
    // Only a colon ahead of any slash, question mark or hash ends a scheme: "a/b:c" is relative,
    // while ":x" and "1a:b" are refused.
    const auto end = text.find_first_of(":/?#");
    if (end == std::string_view::npos || text[end] != ':') {
        return true;  // no scheme: a relative reference
    }
    if (end == 0 || !isAlpha(text[0])) {
        return false;
    }
    for (std::size_t i = 1; i < end; ++i) {
        const char c = text[i];
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

// Turns each whole escape into its byte, "%66rom" into "from", and copies an incomplete one as it
// stands.
std::string percentDecoded(std::string_view text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            result += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            result += text[i];
        }
    }
    return result;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

// An absolute http(s) URL with a host, made only of characters a URL may hold as they are.
constexpr bool isAbsoluteWebURL(std::string_view url) {
    std::string_view rest;
    if (url.starts_with("https://")) {
        rest = url.substr(8);
    } else if (url.starts_with("http://")) {
        rest = url.substr(7);
    } else {
        return false;
    }
    const auto hostEnd = rest.find_first_of("/?#");
    const auto host = rest.substr(0, hostEnd);
    if (host.empty() || host.front() == '.' || host.front() == '-') {
        return false;
    }
    for (const char c : host) {
        if (!isAlpha(c) && !isDigit(c) && c != '.' && c != '-' && c != ':') {
            return false;
        }
    }
    return isValidUrlText(rest);
}

// The links are constants of the build: a malformed one stops the build.
static_assert(isAbsoluteWebURL(AppLinks::projectPageURL));
static_assert(isAbsoluteWebURL(AppLinks::chineseWebsiteURL));
static_assert(isAbsoluteWebURL(AppLinks::englishWebsiteURL));
static_assert(isAbsoluteWebURL(AppLinks::phoneAppBetaURL));
static_assert(isAbsoluteWebURL(AppLinks::feedbackURL));
static_assert(isAbsoluteWebURL(AppLinks::doubaoDownloadURL));
// The first has no scheme, the second an empty host because a slash follows at once, and the third
// a space.
static_assert(!isAbsoluteWebURL("farvox.example/") && !isAbsoluteWebURL("https:///x") &&
              !isAbsoluteWebURL("https://a.example/a b"));

}  // namespace

std::string_view websiteURLForLocale(std::string_view localeIdentifier) {
    // Setting 0x20 ignores case, so "zh-Hans" and "ZH_TW" both match; other identifiers, the empty
    // one included, get the English site.
    if (localeIdentifier.size() >= 2 && (localeIdentifier[0] | 0x20) == 'z' &&
        (localeIdentifier[1] | 0x20) == 'h') {
        return AppLinks::chineseWebsiteURL;
    }
    return AppLinks::englishWebsiteURL;
}

// Replaces an existing from parameter: "p?x=1&From=mail#top" becomes "p?x=1&from=linux_share#top".
// Text that fails the URL checks comes back unchanged.
std::string makeShareURL(std::string_view url) {
    if (!isValidUrlText(url) || !hasValidScheme(url)) {
        return std::string(url);
    }
    // The fragment is cut off first, since a question mark after the hash belongs to it and starts
    // no query.
    const auto hash = url.find('#');
    const auto beforeFragment = url.substr(0, hash);
    const auto fragment =
        hash == std::string_view::npos ? std::string_view{} : url.substr(hash);  // with "#"
    const auto question = beforeFragment.find('?');
    const auto base = beforeFragment.substr(0, question);
    const auto query = question == std::string_view::npos ? std::string_view{}
                                                          : beforeFragment.substr(question + 1);

    std::vector<std::string_view> kept;
    // An empty query would otherwise yield one empty item and a stray "&".
    if (!query.empty()) {
        std::size_t start = 0;
        while (true) {
            const auto end = query.find('&', start);
            const auto item =
                query.substr(start, end == std::string_view::npos ? end : end - start);
            // Without "=" the whole item is the name, so a bare "from" is dropped too. Decoding
            // serves the comparison alone; kept items stay escaped as they were.
            const auto name = item.substr(0, item.find('='));
            if (!equalsIgnoringAsciiCase(percentDecoded(name), "from")) {
                kept.push_back(item);
            }
            if (end == std::string_view::npos) {
                break;
            }
            start = end + 1;
        }
    }
    std::string result(base);
    result += '?';
    for (const auto item : kept) {
        result += item;
        result += '&';
    }
    result += "from=linux_share";
    result += fragment;
    return result;
}

std::optional<std::filesystem::path> readmeBesideProgram(const std::filesystem::path& program) {
    // "/usr/bin/farvox" leads to "/usr/share/doc/farvox/README.md"; the ".." is resolved in the
    // text alone, without following symbolic links.
    const auto readme = (program.parent_path() / ".." / "share" / "doc" / "farvox" / "README.md")
                            .lexically_normal();
    std::error_code error;
    // An empty program path would make the readme relative to the working directory, so it is
    // refused. With the error_code overload a missing file gives false instead of an exception.
    if (program.empty() || !std::filesystem::is_regular_file(readme, error)) {
        return std::nullopt;
    }
    return readme;
}

}  // namespace farvox::foundation
