/*
 * Checks the small floating panel that shows while a text is being polished: where it sits, that
 * it leaves focus and input alone, how it fades and how its card looks. The position comes from
 * plain functions; the rest runs a ParlivoAIHUDController on a real feature. Tests call setVisible
 * directly and then move the shared scheduler forward, so opacity and visibility can be read at
 * exact moments of a fade.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <map>

#include "ParlivoAI/ParlivoAIFeature.h"
#include "ParlivoAI/ParlivoAIHUD.h"
#include "app/foundation/UserDefaults.h"
#include "platform/core/ManualScheduler.h"
#include "platform/testsupport/ScratchFolder.h"
#include "platform/testsupport/qt/QtTestSupport.h"

using namespace farvox;
using namespace farvox::ai;
using namespace std::chrono_literals;

namespace {

// Reads find nothing and writes are dropped, so no setting carries over from one feature to the
// next.
class NoDefaults final : public foundation::UserDefaults {
  public:
    std::optional<foundation::DefaultsValue> object(std::string_view) const override {
        return std::nullopt;
    }
    void setObject(std::string_view, foundation::DefaultsValue) override {}
    void setObjects(foundation::DefaultsValues) override {}
    void removeObject(std::string_view) override {}
    std::vector<std::string> keys() const override { return {}; }
};

class ParlivoAIHUDTest : public ::testing::Test {
  public:
    // The three callbacks can be null because no test here sends a request, starts a voice session
    // or copies a result.
    std::unique_ptr<ParlivoAIFeature> makeFeature(const std::string& locale) {
        return std::make_unique<ParlivoAIFeature>(
            ParlivoAIFeature::Dependencies{defaults, credentials, scratch / "terms.json", nullptr,
                                           nullptr, nullptr},
            locale);
    }

    // Declared first, since Qt needs its application object before a widget can be constructed.
    QApplication& application = testsupport::testApplication();
    testsupport::ScratchFolder scratch;
    NoDefaults defaults;
    InMemorySecretStore protectedStore, fallbackStore;
    DeepSeekCredentialStore credentials{protectedStore, fallbackStore};
    core::ManualScheduler scheduler;
};

TEST(PanelFrameTest, CentredTwelveAboveTheBottomAndNeverOutside) {
    struct Case {
        PanelRect visible, frame;
    };
    // The y axis points up here, so y is the lower edge. First case: x = (1440 - 330) / 2 = 555
    // and y = 25 + 12 = 37. An area 300 wide would give x = -15, which is held at the left edge,
    // 0. With height 85, y = 22 would put the top at 102, above 95, so y drops to 95 - 80 = 15.
    // With height 60 the panel cannot fit, and the lower edge wins: y = 10.
    for (const auto& c : std::vector<Case>{
             {{0, 25, 1440, 875}, {555, 37, 330, 80}},
             {{1440, 0, 1920, 1080}, {2235, 12, 330, 80}},
             {{0, 0, 300, 600}, {0, 12, 330, 80}},
             {{0, 10, 800, 85}, {235, 15, 330, 80}},
             {{0, 10, 800, 60}, {235, 10, 330, 80}},
         }) {
        EXPECT_EQ(panelFrame(c.visible), c.frame) << c.visible.x << "," << c.visible.y;
    }
    // Qt's top-left geometry of the same 1440x875 area below a 25-point bar on a 900-high screen.
    EXPECT_EQ(panelFrameTopLeft({0, 0, 1440, 875}), (PanelRect{555, 875 - 12 - 80, 330, 80}));
    // Here y points down, so the 12 of margin and the 80 of height are taken off the lower edge:
    // 30 + 600 - 92 = 538.
    EXPECT_EQ(panelFrameTopLeft({100, 30, 800, 600}), (PanelRect{335, 30 + 600 - 92, 330, 80}));
}

TEST_F(ParlivoAIHUDTest, PanelNeverTakesTheFocusOrInput) {
    auto feature = makeFeature("en");
    ParlivoAIHUDController hud(*feature, scheduler);
    const auto flags = hud.panel().windowFlags();
    // The polished text goes into whichever field has the focus, so a panel that took the focus or
    // caught clicks would disturb the very field it reports on.
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(hud.panel().testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(hud.panel().focusPolicy(), Qt::NoFocus);
    hud.setVisible(true);
    EXPECT_FALSE(hud.panel().isActiveWindow());
    EXPECT_EQ(hud.panel().accessibleName(), "Polishing with AI…");
}

TEST_F(ParlivoAIHUDTest, FadesRunOnTheSchedulerAndAnInterruptedFadeOutDoesNothing) {
    auto feature = makeFeature("en");
    ParlivoAIHUDController hud(*feature, scheduler);
    hud.setVisible(false);
    EXPECT_FALSE(hud.isPanelVisible()) << "hiding a panel never shown does nothing";

    hud.setVisible(true);
    EXPECT_TRUE(hud.isPanelVisible());
    EXPECT_DOUBLE_EQ(hud.opacity(), 0.0);
    scheduler.advance(70ms);
    // A linear fade would be at exactly 0.5 here, so the strict comparison rules it out.
    EXPECT_GT(hud.opacity(), 0.5) << "ease-out: more than half way at half the time";
    EXPECT_LT(hud.opacity(), 1.0);
    scheduler.advance(100ms);
    EXPECT_DOUBLE_EQ(hud.opacity(), 1.0);
    hud.setVisible(true);
    EXPECT_DOUBLE_EQ(hud.opacity(), 1.0) << "a second show while on screen does nothing";

    hud.setVisible(false);
    scheduler.advance(96ms);
    EXPECT_TRUE(hud.isPanelVisible());
    // After 96 of 180 ms a linear fade would have dropped to about 0.47; staying above 0.5 shows
    // the slow beginning.
    EXPECT_GT(hud.opacity(), 0.5) << "ease-in: still more than half at half the time";
    hud.setVisible(true);  // within the 0.18 s of the fade-out
    EXPECT_DOUBLE_EQ(hud.opacity(), 0.0) << "fades in again from 0";
    // Runs well past the moment at which the interrupted fade-out would have ended and hidden the
    // panel.
    scheduler.advance(1s);
    EXPECT_TRUE(hud.isPanelVisible()) << "the interrupted fade-out's end never hides it";
    EXPECT_DOUBLE_EQ(hud.opacity(), 1.0);

    hud.setVisible(false);
    scheduler.advance(180ms);
    EXPECT_FALSE(hud.isPanelVisible());
    // Opacity is back at 1 once the panel is hidden; the next show sets it to 0 again by itself.
    EXPECT_DOUBLE_EQ(hud.opacity(), 1.0);

    hud.setVisible(true);
    scheduler.advance(50ms);
    hud.setVisible(false);
    // Ends a fade-out that itself cut short a fade-in; the second that follows shows that neither
    // one comes back to change the panel.
    hud.hideImmediately();
    EXPECT_FALSE(hud.isPanelVisible());
    EXPECT_DOUBLE_EQ(hud.opacity(), 1.0);
    scheduler.advance(1s);
    EXPECT_FALSE(hud.isPanelVisible());
}

TEST_F(ParlivoAIHUDTest, CardRendersInBothLanguages) {
    for (const std::string locale : {"en", "zh-Hans"}) {
        auto feature = makeFeature(locale);
        ParlivoAIHUDController hud(*feature, scheduler);
        QImage image(static_cast<int>(kPanelWidth), static_cast<int>(kPanelHeight),
                     QImage::Format_ARGB32);
        // A new QImage has undefined pixels, so it is filled before painting. This colour has a
        // lightness of 206, far above the limit of 80 that the card's body must stay under.
        image.fill(QColor(200, 205, 212));
        {
            // The inner scope ends the painter before the image is saved and read.
            QPainter painter(&image);
            hud.panel().render(&painter);
        }
        // QImage::save creates no folders, so the ParlivoAI folder must already exist in the build
        // tree.
        const auto path = std::string(FARVOX_BINARY_DIR) + "/ParlivoAI/hud-" + locale + ".png";
        ASSERT_TRUE(image.save(QString::fromStdString(path))) << path;
        // The card's dark body is drawn in the middle, the backdrop shows at the corner.
        EXPECT_LT(QColor(image.pixel(165, 20)).lightness(), 80) << locale;
        EXPECT_EQ(QColor(image.pixel(1, 1)), QColor(200, 205, 212)) << locale;
    }
}

}  // namespace
