#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <filesystem>

#include "app/settings/PageBuilding.h"
#include "app/settings/RemoteMappingCanvas.h"
#include "app/settings/RemoteMappingGeometry.h"
#include "app/ui/GlassLook.h"
#include "app/ui/RC003Photo.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::settings {
namespace {

using foundation::ButtonTrigger;
using foundation::RemoteButton;

void expectNear(QPointF actual, QPointF expected) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
}

// Both clamps of the callout width and one width between them.
TEST(RemoteMappingGeometry, FollowsTheWidthWithTheCalloutWidthClamped) {
    struct Case {
        double width;
        double callout;
    };
    for (const auto& [width, callout] :
         std::vector<Case>{{600, 270}, {780, 270}, {820, 280}, {860, 300}, {900, 300}}) {
        SCOPED_TRACE(width);
        const auto g = remoteMappingGeometry(width);
        EXPECT_DOUBLE_EQ(g.calloutWidth, callout);
        EXPECT_EQ(g.photo, QRectF(width / 2 - 101, 80, 202, 410));
        // power: left column, anchor (0.386, 0.099), centred at 0.08 of 570.
        const auto& power = g.callout(RemoteButton::power);
        EXPECT_EQ(power.box, QRectF(0, 45.6 - 36, callout, 72));
        const QPointF powerAnchor(width / 2 - 101 + 0.386 * 202, 80 + 0.099 * 410);
        expectNear(power.connector.start, powerAnchor);
        expectNear(power.connector.end, QPointF(callout + 7, 45.6));
        const double c1 = std::clamp(0.58 * std::abs(callout + 7 - powerAnchor.x()), 34.0, 70.0);
        const double c2 = std::clamp(0.6 * c1, 24.0, 42.0);
        expectNear(power.connector.control1, QPointF(powerAnchor.x() - c1, powerAnchor.y()));
        expectNear(power.connector.control2, QPointF(callout + 7 + c2, 45.6));
        // The arrowhead points left, at the box.
        expectNear(power.connector.arrowhead[1], QPointF(callout + 13, 41.6));
        expectNear(power.connector.arrowhead[2], QPointF(callout + 13, 49.6));
        // tv: right column at 0.94 of 570, its connector ends 7 before the box.
        const auto& tv = g.callout(RemoteButton::tv);
        EXPECT_EQ(tv.box, QRectF(width - callout, 535.8 - 36, callout, 72));
        expectNear(tv.connector.end, QPointF(width - callout - 7, 535.8));
        expectNear(tv.connector.arrowhead[1], QPointF(width - callout - 13, 531.8));
        // The voice box is fixed at the top right.
        EXPECT_EQ(g.voice.box, QRectF(width - callout, 39.9 - 36, callout, 72));
        expectNear(g.voice.connector.start,
                   QPointF(width / 2 - 101 + 0.63 * 202, 80 + 0.099 * 410));
        // Three equal cells side by side in every box.
        for (const auto& callout : g.buttons) {
            EXPECT_DOUBLE_EQ(callout.cells[0].width(), callout.cells[2].width());
            EXPECT_DOUBLE_EQ(callout.cells[1].left() - callout.cells[0].right(), 4);
            EXPECT_TRUE(callout.box.contains(callout.cells[2]));
        }
    }
    // The connector's pull is held between 34 and 70 (and 24 and 42 at the box).
    const auto wide = remoteMappingGeometry(1400);
    const auto& ok = wide.callout(RemoteButton::ok).connector;
    EXPECT_DOUBLE_EQ(ok.control1.x() - ok.start.x(), 70);
    EXPECT_DOUBLE_EQ(ok.end.x() - ok.control2.x(), 42);
}

TEST(RemoteMappingGeometry, ClicksFindTheBoxAndThePressCell) {
    const auto g = remoteMappingGeometry(860);
    const auto& menu = g.callout(RemoteButton::menu);
    EXPECT_EQ(g.pressCellAt(menu.cells[2].center()),
              std::pair(RemoteButton::menu, ButtonTrigger::longPress));
    EXPECT_EQ(g.pressCellAt(menu.header.center()), std::nullopt);
    EXPECT_EQ(g.buttonAt(menu.header.center()), RemoteButton::menu);
    EXPECT_EQ(g.buttonAt(g.voice.box.center()), std::nullopt);
    EXPECT_EQ(g.buttonAt(g.photo.center()), std::nullopt);
}

// The canvas at `width` with two buttons held, drawn offscreen in the light palette.
QImage drawn(RemoteMappingCanvas& canvas, int width) {
    canvas.setPalette(ui::lightScreenshotPalette());
    canvas.resize(width, 570);
    canvas.setActiveButtons({RemoteButton::up, RemoteButton::volumeUp});
    canvas.setSelectedButton(RemoteButton::ok);
    QImage image(canvas.size(), QImage::Format_ARGB32);
    image.fill(canvas.palette().color(QPalette::Window));
    canvas.render(&image);
    return image;
}

bool near(QColor a, QColor b, int tolerance = 24) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QPoint pixel(QPointF point) {
    return QPoint(static_cast<int>(std::floor(point.x())), static_cast<int>(std::floor(point.y())));
}

// The middle of the arrowhead, filled in the connector's colour.
QPoint arrowMiddle(const MappingConnector& c) {
    return pixel((c.arrowhead[0] + c.arrowhead[1] + c.arrowhead[2]) / 3);
}

TEST(RemoteMappingCanvas, HeldButtonsAreOrangeAtTheirAnchorsAndTheSelectedConnectorIsAccented) {
    testsupport::testApplication();
    const QPalette palette = ui::lightScreenshotPalette();
    const QColor orange = PageBuilding::tintColor(StatusTint::orange, palette);
    const QColor accent = PageBuilding::accentColor(palette);
    for (const bool withPhoto : {true, false}) {
        SCOPED_TRACE(withPhoto ? "photo" : "placeholder");
        RemoteMappingCanvas canvas(withPhoto ? ui::RC003Photo::remotePhoto() : std::nullopt,
                                   nullptr);
        EXPECT_EQ(canvas.showsPhoto(), withPhoto);
        const QImage image = drawn(canvas, 860);
        // The anchors are the geometry's, photo or not.
        const auto& g = canvas.geometry();
        EXPECT_EQ(g.callout(RemoteButton::up).connector.start,
                  remoteMappingGeometry(860).callout(RemoteButton::up).connector.start);
        for (const auto button : {RemoteButton::up, RemoteButton::volumeUp}) {
            EXPECT_TRUE(near(image.pixelColor(pixel(g.callout(button).connector.start)), orange))
                << image.pixelColor(pixel(g.callout(button).connector.start)).name().toStdString();
        }
        for (const auto button : {RemoteButton::home, RemoteButton::ok, RemoteButton::tv}) {
            EXPECT_FALSE(near(image.pixelColor(pixel(g.callout(button).connector.start)), orange));
        }
        EXPECT_TRUE(
            near(image.pixelColor(arrowMiddle(g.callout(RemoteButton::ok).connector)), accent));
        for (const auto button : {RemoteButton::up, RemoteButton::home}) {
            EXPECT_FALSE(
                near(image.pixelColor(arrowMiddle(g.callout(button).connector)), accent, 60));
        }
        // The voice connector takes the accent only while a voice session streams.
        EXPECT_FALSE(near(image.pixelColor(arrowMiddle(g.voice.connector)), accent, 60));
        canvas.setVoiceActive(true);
        QImage streaming(canvas.size(), QImage::Format_ARGB32);
        streaming.fill(palette.color(QPalette::Window));
        canvas.render(&streaming);
        EXPECT_TRUE(near(streaming.pixelColor(arrowMiddle(g.voice.connector)), accent));
        EXPECT_TRUE(near(streaming.pixelColor(pixel(g.voice.connector.start)), orange));
        if (withPhoto) {
            const auto folder = std::filesystem::path(FARVOX_BINARY_DIR) / "app/settings/pictures";
            std::filesystem::create_directories(folder);
            EXPECT_TRUE(
                image.save(QString::fromStdString((folder / "mapping-canvas-860.png").string())));
        }
    }
}

// The canvas reports each text where it draws it. A press title or summary a little too wide
// for its cell is drawn smaller, down to a floor, and then fits whole; one far too wide is
// shortened, and the report shows it does not fit, so the cut-text check finds it.
TEST(RemoteMappingCanvas, ReportsItsTextsAndShrinksOnlyDownToAFloor) {
    testsupport::testApplication();
    RemoteMappingCanvas canvas(std::nullopt, nullptr);
    canvas.resize(560, static_cast<int>(kMappingCanvasHeight));
    RemoteMappingCanvas::Texts texts;
    texts.fullNames.fill(QStringLiteral("TV Button"));
    texts.triggerTitles = {QStringLiteral("Single Press"), QStringLiteral("Double Press"),
                           QStringLiteral("Long Press")};
    texts.voiceTitle = QStringLiteral("Voice Button");
    texts.voiceFixed = QStringLiteral("Fixed");
    texts.voiceDetail = QStringLiteral("Hold to talk.");
    canvas.setTexts(texts);
    RemoteMappingCanvas::Summaries summaries;
    for (auto& button : summaries) {
        button = {QStringLiteral("Ctrl+Alt+Tab"), QStringLiteral("Not set"),
                  QStringLiteral("Show Desktop")};
    }
    const auto tv = static_cast<std::size_t>(RemoteButton::tv);
    summaries[tv][1] = QStringLiteral("Open LibreOffice Writer and Calc and Impress");
    canvas.setSummaries(summaries);

    const auto drawn = canvas.drawnTexts();
    EXPECT_EQ(drawn.size(), 12u * 7u + 3u);
    std::vector<std::string> cut;
    for (const auto& text : drawn) {
        if (!ui::fitsWhole(text)) {
            cut.push_back(text.name.toStdString());
        }
        EXPECT_GE(text.font.pixelSize(), 9) << text.name.toStdString();
    }
    EXPECT_EQ(cut, std::vector<std::string>{"tv.doubleClick.summary"});
    // Each text lies in its button's press cell or header.
    const auto& g = canvas.geometry();
    for (const auto& text : drawn) {
        if (text.name == "tv.longPress.summary") {
            EXPECT_TRUE(g.callout(RemoteButton::tv).cells[2].contains(text.rect));
            EXPECT_LT(text.font.pixelSize(), 12) << "shrunk to fit";
        }
        if (text.name == "tv.title") {
            EXPECT_TRUE(g.callout(RemoteButton::tv).box.contains(text.rect));
            EXPECT_EQ(text.font.pixelSize(), 13) << "fits at its own size";
        }
    }
}

}  // namespace
}  // namespace farvox::settings
