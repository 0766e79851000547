#include "app/foundation/AppLinks.h"

#include <gtest/gtest.h>
#include <QImage>
#include <cmath>

#include "app/foundation/QRCode.h"
#include "app/foundation/QRCodeImage.h"
#include "app/foundation/tests/TestSupport.h"
#include "platform/testsupport/ScratchFolder.h"

namespace farvox::foundation {
namespace {

TEST(ShareLinkTest, ReplacesEveryFromItemWithMacShareLast) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"https://farvox.quobel.com/", "https://farvox.quobel.com/?from=linux_share"},
        {"https://farvox.quobel.com/en/", "https://farvox.quobel.com/en/?from=linux_share"},
        {"https://a.example/p?ref=a&FROM=x&b=2", "https://a.example/p?ref=a&b=2&from=linux_share"},
        {"https://a.example/?from=1&From=2", "https://a.example/?from=linux_share"},
        {"https://a.example/?%46rom=enc&fromage=1",
         "https://a.example/?fromage=1&from=linux_share"},
        {"https://a.example/?flag&q=a%20b", "https://a.example/?flag&q=a%20b&from=linux_share"},
        {"https://a.example/?", "https://a.example/?from=linux_share"},
        {"https://a.example/p?x=1#part", "https://a.example/p?x=1&from=linux_share#part"},
        // Not splittable into URL components: unchanged.
        {"https://a.example/a b", "https://a.example/a b"},
        {"https://a.example/%zz", "https://a.example/%zz"},
        {"1http://a.example/", "1http://a.example/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(makeShareURL(c.input), c.expected) << c.input;
    }
}

TEST(ShareLinkTest, WebsiteFollowsTheLocale) {
    EXPECT_EQ(websiteURLForLocale("zh-Hans"), AppLinks::chineseWebsiteURL);
    EXPECT_EQ(websiteURLForLocale("ZH_cn"), AppLinks::chineseWebsiteURL);
    EXPECT_EQ(websiteURLForLocale("en"), AppLinks::englishWebsiteURL);
    EXPECT_EQ(websiteURLForLocale(""), AppLinks::englishWebsiteURL);
    EXPECT_TRUE(AppLinks::englishWebsiteURL.ends_with("/en/"));
    EXPECT_TRUE(AppLinks::feedbackURL.ends_with("/api/guest-entry?source=linux"));
}

// The addresses tell the sites that the visitor comes from the Linux program, never from another
// system's.
TEST(ShareLinkTest, EveryAddressSpeaksOfLinux) {
    for (const auto url :
         {AppLinks::projectPageURL, AppLinks::chineseWebsiteURL, AppLinks::englishWebsiteURL,
          AppLinks::phoneAppBetaURL, AppLinks::virtualMicrophonesURL, AppLinks::feedbackURL,
          AppLinks::doubaoDownloadURL}) {
        SCOPED_TRACE(url);
        const auto query = url.find('?');
        const auto parameters = query == std::string_view::npos ? "" : url.substr(query);
        for (const char* word : {"mac", "osx", "darwin", "ios"}) {
            EXPECT_EQ(parameters.find(word), std::string_view::npos) << word;
        }
    }
    EXPECT_EQ(makeShareURL("https://farvox.quobel.com/?from=mac"),
              "https://farvox.quobel.com/?from=linux_share");
}

// The help is the README beside the program as installed (or as the build tree links it), and
// nothing where there is none.
TEST(ReadmeTest, IsTheInstalledReadmeBesideTheProgramOrNone) {
    testsupport::ScratchFolder prefix;
    const auto program = prefix / "bin/Farvox";
    EXPECT_EQ(readmeBesideProgram(program), std::nullopt);
    testsupport::writeFile(prefix / "share/doc/farvox/README.md", "# Farvox\n");
    EXPECT_EQ(readmeBesideProgram(program), prefix / "share/doc/farvox/README.md");
    EXPECT_EQ(readmeBesideProgram(""), std::nullopt);
    // A folder of that name is no README.
    testsupport::ScratchFolder other;
    std::filesystem::create_directories(other / "share/doc/farvox/README.md");
    EXPECT_EQ(readmeBesideProgram(other / "bin/Farvox"), std::nullopt);
}

TEST(QRCodeTest, ImageIsEightPixelsPerUnitAndDecodesToTheUrl) {
    testsupport::ScratchFolder dir;
    const auto url = makeShareURL(AppLinks::englishWebsiteURL);
    const auto matrix = makeQRCodeMatrix(url);
    ASSERT_TRUE(matrix.has_value());
    // Symbol sizes are 21 + 4 × (version - 1) modules, plus the quiet zone on both sides.
    EXPECT_EQ((matrix->size - 2 * QRCodeMatrix::kQuietZone - 21) % 4, 0);

    const auto image = makeQRCodeImage(url, 8);
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->width(), 8 * matrix->size);
    ASSERT_EQ(image->height(), 8 * matrix->size);
    for (int y = 0; y < image->height(); ++y) {
        for (int x = 0; x < image->width(); ++x) {
            const bool dark = qGray(image->pixel(x, y)) < 128;
            ASSERT_EQ(dark, matrix->isDark(x / 8, y / 8)) << x << "," << y;
        }
    }
    // The quiet zone is white.
    for (int i = 0; i < matrix->size; ++i) {
        EXPECT_FALSE(matrix->isDark(i, 0));
        EXPECT_FALSE(matrix->isDark(0, i));
    }

    const auto png = dir / "share.png";
    ASSERT_TRUE(image->save(QString::fromStdString(png.string()), "PNG"));
    const auto decoded = testing::runAndCapture("/usr/bin/zbarimg", {"--raw", "-q", png.string()});
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, url + "\n");
}

// The error-correction level shows in the smallest symbol that holds a text: in byte mode,
// version 1 (21 modules) holds 17 bytes at level L, 14 at M and 11 at Q; version 2 (25 modules)
// holds 32, 26 and 20. Only level M gives 21 modules for 14 bytes and 25 for 15.
TEST(QRCodeTest, UsesErrorCorrectionLevelM) {
    struct Case {
        std::size_t bytes;
        int modules;
    };
    for (const auto& c : {Case{11, 21}, Case{14, 21}, Case{15, 25}, Case{26, 25}, Case{27, 29}}) {
        const auto matrix = makeQRCodeMatrix(std::string(c.bytes, 'x'));
        ASSERT_TRUE(matrix.has_value()) << c.bytes;
        EXPECT_EQ(matrix->size - 2 * QRCodeMatrix::kQuietZone, c.modules) << c.bytes;
    }
}

TEST(QRCodeTest, NonAsciiTextRoundTripsAndBadInputsGiveNothing) {
    testsupport::ScratchFolder dir;
    const std::string text = "https://a.example/?q=\u4e2d\u6587";
    const auto image = makeQRCodeImage(text, 3);
    ASSERT_TRUE(image.has_value());
    const auto png = dir / "text.png";
    ASSERT_TRUE(image->save(QString::fromStdString(png.string()), "PNG"));
    const auto decoded = testing::runAndCapture("/usr/bin/zbarimg", {"--raw", "-q", png.string()});
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, text + "\n");

    EXPECT_FALSE(makeQRCodeImage("https://a.example/", 0).has_value());
    EXPECT_FALSE(makeQRCodeImage("https://a.example/", kMaximumQRCodeScale + 1).has_value());
    EXPECT_FALSE(makeQRCodeMatrix(std::string(8000, 'a')).has_value());
}

// A code drawn on screen keeps whole device pixels per module: the largest that fits the area,
// centred, its corner on a device pixel, whatever the area's size and the screen's scale.
TEST(QRCodeTest, DrawnAtWholeDevicePixelsPerModule) {
    struct Case {
        int units;
        QRectF area;
        double ratio;
        QRectF expected;
    };
    const Case cases[] = {
        {65, QRectF(0, 0, 152, 152), 1.0, QRectF(11, 11, 130, 130)},  // 2.34 → 2 per module
        {37, QRectF(0, 0, 160, 160), 1.0, QRectF(6, 6, 148, 148)},    // 4.32 → 4
        {37, QRectF(10, 20, 144, 100), 1.0, QRectF(45, 33, 74, 74)},  // the shorter side holds
        {65, QRectF(0, 0, 152, 152), 2.0, QRectF(11, 11, 130, 130)},  // 304 px → 4 per module
        {65, QRectF(0, 0, 152, 152), 1.5, QRectF(11.333333, 11.333333, 130, 130)},
        {200, QRectF(0, 0, 100, 100), 1.0, QRectF(-50, -50, 200, 200)},  // never below one
    };
    for (const auto& c : cases) {
        const QImage image(c.units * 8, c.units * 8, QImage::Format_Grayscale8);
        const auto target = wholeModuleTarget(image, 8, c.area, c.ratio);
        const double modulePixels = target.width() * c.ratio / c.units;
        EXPECT_DOUBLE_EQ(modulePixels, std::round(modulePixels)) << c.units;
        EXPECT_NEAR(target.left() * c.ratio, std::round(target.left() * c.ratio), 1e-9);
        EXPECT_NEAR(target.top() * c.ratio, std::round(target.top() * c.ratio), 1e-9);
        EXPECT_NEAR(target.width(), c.expected.width(), 1e-6) << c.units << " " << c.ratio;
        EXPECT_NEAR(target.height(), target.width(), 1e-9);
        EXPECT_NEAR(target.left(), c.expected.left(), 0.5) << c.units << " " << c.ratio;
        EXPECT_NEAR(target.top(), c.expected.top(), 0.5) << c.units << " " << c.ratio;
    }
}

}  // namespace
}  // namespace farvox::foundation
