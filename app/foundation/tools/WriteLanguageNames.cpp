// Writes the fixed languages' own names ("English", "中文（简体）"), as ICU's locale data gives
// them, into a table that app/foundation compiles in. Reading them at run time loaded ICU's locale
// data into the program for three menu titles, and about a megabyte of it then stayed resident
// for as long as the program ran in the tray.
//
//   farvox_write_language_names <output file>
//
// One line a language: {"<raw value>", R"farvox_language(<name>)farvox_language"},
// with an empty name where ICU knows none.
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "app/foundation/AppLanguage.h"

namespace {

using farvox::foundation::AppLanguage;

std::string ownName(const std::string& identifier) {
    UErrorCode status = U_ZERO_ERROR;
    const auto locale = icu::Locale::forLanguageTag(identifier, status);
    if (U_FAILURE(status) || locale.isBogus()) {
        return {};
    }
    icu::UnicodeString name;
    locale.getDisplayName(locale, name);
    std::string result;
    name.toUTF8String(result);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    std::ofstream output(argv[1], std::ios::binary | std::ios::trunc);
    for (const AppLanguage language : farvox::foundation::allCases<AppLanguage>()) {
        if (language == AppLanguage::system) {
            continue;
        }
        const std::string raw(farvox::foundation::rawValue(language));
        const std::string name = ownName(raw);
        if (name.find(")farvox_language\"") != std::string::npos) {
            std::fprintf(stderr, "%s: the name of %s cannot be written\n", argv[0], raw.c_str());
            return 1;
        }
        output << "{\"" << raw << "\", R\"farvox_language(" << name << ")farvox_language\"},\n";
    }
    output.close();
    if (!output) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
