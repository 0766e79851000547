#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "app/shell/SettingsScreenshotRenderer.h"

using namespace farvox;
using namespace farvox::shell;
namespace S = farvox::shell::SettingsScreenshotRenderer;

namespace {
std::optional<S::Size> sizeOf(const char* text) {
    try {
        return S::size(std::string(text));
    } catch (const S::RenderingError& error) {
        EXPECT_EQ(error.kind(), S::RenderingError::Kind::invalidSize);
        EXPECT_EQ(error.text(), text);
        return std::nullopt;
    }
}
}  // namespace

TEST(SettingsScreenshotRenderer, Sizes) {
    EXPECT_EQ(S::size(std::nullopt), (S::Size{1020, 772}));
    EXPECT_EQ(sizeOf("1920X1080"), (S::Size{1920, 1080}));
    EXPECT_EQ(sizeOf("1020xx772"), (S::Size{1020, 772}));
    EXPECT_EQ(sizeOf("1020.5x772"), (S::Size{1020.5, 772}));
    EXPECT_EQ(sizeOf("800x650"), (S::Size{800, 650}));
    EXPECT_EQ(sizeOf("16384x16384"), (S::Size{16384, 16384}));
    for (const char* bad : {"799x700", "800x649", "1x2x3", "1020", "", "abcx700", "infx700",
                            "800xinf", "nanx700", "1e9x1e9", "16385x700", "800 x700", "0x10"}) {
        EXPECT_FALSE(sizeOf(bad)) << bad;
    }
}

// The application object puts the C library into the user's locale; a size keeps its decimal
// point under a locale that writes a decimal comma.
TEST(SettingsScreenshotRenderer, SizesReadTheDecimalPointInEveryLocale) {
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    bool switched = false;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            switched = true;
            break;
        }
    }
    if (!switched) {
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    EXPECT_EQ(sizeOf("1020.5x772"), (S::Size{1020.5, 772}));
    EXPECT_FALSE(sizeOf("1020,5x772"));
    std::setlocale(LC_NUMERIC, previous.c_str());
}

TEST(SettingsScreenshotRenderer, AppearanceAndLanguage) {
    EXPECT_EQ(S::appearance(std::nullopt), S::Appearance::light);
    EXPECT_EQ(S::appearance(std::string("Dark")), S::Appearance::dark);
    EXPECT_EQ(S::appearance(std::string("System")), std::nullopt);
    EXPECT_EQ(S::language(std::nullopt), foundation::AppLanguage::simplifiedChinese);
    for (const char* zh : {"zh-Hans", "ZH", "chinese"}) {
        EXPECT_EQ(S::language(std::string(zh)), foundation::AppLanguage::simplifiedChinese);
    }
    for (const char* en : {"en", "English"}) {
        EXPECT_EQ(S::language(std::string(en)), foundation::AppLanguage::english);
    }
    try {
        S::language(std::string("System"));
        ADD_FAILURE();
    } catch (const S::RenderingError& error) {
        EXPECT_EQ(error.textualForm(), "invalidLanguage(\"system\")");
        EXPECT_STREQ(error.what(), "Unsupported settings screenshot language: system.");
    }
    try {
        S::size(std::string("799x700"));
        ADD_FAILURE();
    } catch (const S::RenderingError& error) {
        EXPECT_STREQ(error.what(),
                     "Unsupported settings screenshot size: 799x700. Use WIDTHxHEIGHT.");
    }
}
