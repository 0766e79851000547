// The phone invitation card: its QR code reads back as exactly the invitation's link, a new link
// gives a new code, and without a link only the texts show.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <filesystem>

#include "app/foundation/QRCodeImage.h"
#include "app/settings/InvitationCard.h"
#include "app/settings/tests/SettingsTestLanguages.h"
#include "platform/core/ChildProcess.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::settings {
namespace {

const std::string kLink =
    "parlivo://connect?v=1&port=52731&listener=6f1c2a9e-4b7d-4e21-9a3c-0d5e8f7a1b2c"
    "&invite=0b8e5d3a-9c1f-4a6e-b2d7-3f4e5a6b7c8d&token="
    "Qm9vc3RlZC10b2tlbi1mb3ItdGhlLXFyLWNvZGUtdGVzdA"
    "&exp=1800000600&host=192.168.1.20&host=fe80::1c2a:3bff:fe4d:5e6f";

std::string decode(const QImage& image, const std::string& name) {
    const auto folder = std::filesystem::path(FARVOX_BINARY_DIR) / "app/settings/pictures";
    std::filesystem::create_directories(folder);
    const auto path = folder / name;
    EXPECT_TRUE(image.save(QString::fromStdString(path.string())));
    core::ProcessRequest request;
    request.executable = "/usr/bin/zbarimg";
    request.arguments = {"--quiet", "--raw", path.string()};
    request.timeout = core::seconds(30);
    const auto run = core::runProcess(request);
    EXPECT_TRUE(run.succeeded()) << run.standardError;
    return run.standardOutput;
}

TEST(InvitationCard, QRCodeOnTheCardDecodesToExactlyTheLink) {
    testsupport::testApplication();
    const auto localization = testing::localizationFor("en");
    InvitationCard card(*localization);
    card.setLink(kLink);
    card.show();
    QApplication::processEvents();

    auto* tile = card.qrCodeTile();
    ASSERT_NE(tile, nullptr);
    // Eight pixels per module, unsmoothed: only black and white.
    const auto& image = tile->image();
    EXPECT_EQ(image.width() % 8, 0);
    EXPECT_EQ(image, *foundation::makeQRCodeImage(kLink, 8));
    EXPECT_EQ(tile->size(), QSize(152, 152));
    EXPECT_EQ(tile->accessibleName().toStdString(), "QR code for connecting the phone app");
    // What the screen shows: the tile as drawn.
    EXPECT_EQ(decode(tile->grab().toImage(), "invitation-qr.png"), kLink + "\n");
}

// A computer with several addresses gives a longer link and a larger code: drawn at whole pixels
// per module it still reads straight from the screen, without enlarging.
TEST(InvitationCard, ALongInvitationStillReadsFromTheTileAsDrawn) {
    testsupport::testApplication();
    const auto localization = testing::localizationFor("en");
    InvitationCard card(*localization);
    const auto link = kLink + "&host=10.20.30.40&host=fd12:3456:789a:1::1b2c" +
                      "&host=2001:db8:85a3::8a2e:370:7334&host=172.16.254.1";
    card.setLink(link);
    card.show();
    QApplication::processEvents();
    auto* tile = card.qrCodeTile();
    ASSERT_NE(tile, nullptr);
    // The code at two pixels per module, quiet zone included, is wider than the tile's usual 152
    // pixels: the tile grows to hold it.
    const auto expected = foundation::makeQRCodeImage(link, 2);
    ASSERT_TRUE(expected.has_value());
    ASSERT_GT(expected->width(), 152);
    const QImage drawn = tile->grab().toImage();
    ASSERT_EQ(drawn.size(), expected->size());
    EXPECT_EQ(decode(drawn, "invitation-long-qr.png"), link + "\n");
    // Every module is the same whole number of pixels: inside the quiet zone (whose corners the
    // tile rounds off), what is drawn is exactly that code.
    const QRect symbol = expected->rect().adjusted(8, 8, -8, -8);
    EXPECT_EQ(drawn.convertToFormat(QImage::Format_Grayscale8).copy(symbol),
              expected->copy(symbol));
}

TEST(InvitationCard, EachLinkHasItsCodeAndNoLinkShowsOnlyTheTexts) {
    testsupport::testApplication();
    const auto localization = testing::localizationFor("zh-Hans");
    InvitationCard card(*localization);
    card.setLink(kLink);
    const QImage first = card.qrCodeTile()->image();
    card.setLink(kLink);
    EXPECT_EQ(card.qrCodeTile()->image(), first);
    const auto other = kLink.substr(0, kLink.find("&exp=")) + "&exp=1800001200";
    card.setLink(other);
    EXPECT_NE(card.qrCodeTile()->image(), first);
    EXPECT_EQ(card.findChildren<QWidget*>("invitationQRCode").size(), 1);

    card.setLink(std::nullopt);
    EXPECT_EQ(card.qrCodeTile(), nullptr);
    card.setLink(std::string(5000, 'a'));  // too long for any QR code
    EXPECT_EQ(card.qrCodeTile(), nullptr);
    EXPECT_EQ(card.findChild<QLabel*>("invitationTitle")->text().toStdString(), "扫码连接");
    EXPECT_FALSE(card.findChild<QLabel*>("invitationHelp")->text().isEmpty());
}

}  // namespace
}  // namespace farvox::settings
