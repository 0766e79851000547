#pragma once

#include <string>
#include <string_view>

// Text rules shared by the macro platform's checks: lengths in user-perceived characters,
// trimming of white space and line breaks, control characters, lower-casing, whole-value
// pattern matching.
namespace farvox::macro::text {

// Number of extended grapheme clusters.
std::size_t graphemeCount(std::string_view utf8);

// The last `count` grapheme clusters of the text (all of it when it has no more).
std::string lastGraphemes(std::string_view utf8, std::size_t count);

// Removes white space and line breaks (general categories Z*, U+0009 to U+000D, U+0085)
// from both ends.
std::string trimmed(std::string_view utf8);

// True when some scalar has the general category Cc or Cf.
bool hasControlCharacters(std::string_view utf8);

// Unicode default lower-case mapping, no locale.
std::string lowercased(std::string_view utf8);

// The whole value matches the ICU regular expression. The pattern is compiled once per text.
bool matchesWhole(std::string_view pattern, std::string_view utf8);

}  // namespace farvox::macro::text
