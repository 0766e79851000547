// The page building blocks drawn off screen, kept as pictures for people to look at
// (build/<preset>/screenshots/settings-kit), and checked on those pictures.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextEdit>

#include "app/foundation/AppLinks.h"
#include "app/ui/GlassLook.h"
#include "app/ui/GlassPanel.h"
#include "app/ui/PageHeader.h"
#include "app/ui/RC003Photo.h"
#include "app/ui/ShareCard.h"
#include "app/ui/StatusPill.h"
#include "app/ui/Symbols.h"
#include "app/ui/TintedBox.h"
#include "app/ui/WindowDragArea.h"
#include "app/ui/tests/KitTestSupport.h"

namespace farvox::ui {
namespace {

using namespace testing;

// Cuts the code's widget, frame included, out of a picture of the card. `drawn` must come from
// render(), which returns the card alone and has laid it out: only then are the card's coordinates
// the picture's too, at one picture pixel per widget pixel.
QImage codeOf(const ShareCard& card, const QImage& drawn) {
    const auto* code = card.findChild<QWidget*>("qrCode");
    return drawn.copy(QRect(code->mapTo(&card, QPoint(0, 0)), code->size()));
}

// A prominent button is filled with the accent while it can be pressed, and looks like any
// disabled button while it cannot.
TEST(GlassLook, AProminentButtonLooksDisabledWhenDisabled) {
    // Widgets may be made only once the application exists, so this call comes before the first of
    // them in each test.
    testsupport::testApplication();
    QPushButton button(QStringLiteral("Continue"));
    applyButtonStyle(button, CompatibilityButtonStyle::prominent);
    const QPalette& palette = button.palette();
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::Button),
              palette.color(QPalette::Active, QPalette::Highlight));
    // A palette no style was applied to, the measure for how any disabled button looks.
    const QPalette plain;
    EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::Button),
              plain.color(QPalette::Disabled, QPalette::Button));
    EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::ButtonText),
              plain.color(QPalette::Disabled, QPalette::ButtonText));
    // Rules out that the two comparisons above hold merely because the accent is the ordinary
    // button colour as well.
    EXPECT_NE(palette.color(QPalette::Disabled, QPalette::Button),
              palette.color(QPalette::Active, QPalette::Button));

    button.setEnabled(true);
    // The palette is only what the button is told; the two pictures show that the state also
    // changes what is painted.
    const QImage enabled = button.grab().toImage();
    button.setEnabled(false);
    EXPECT_NE(button.grab().toImage(), enabled);
}

TEST(GlassLook, GlassOnlyOnASystemWithItAndNeverInScreenshotMode) {
    testsupport::testApplication();
    struct Case {
        bool systemHasGlass;
        bool screenshotMode;
        bool glass;
        PanelBackground panel;
    };
    // All four combinations. Screenshot mode decides first and gives the control background
    // whatever the system has; only without it does the system choose between glass and material.
    for (const auto& c : std::vector<Case>{
             {true, false, true, PanelBackground::glass},
             {true, true, false, PanelBackground::controlBackground},
             {false, false, false, PanelBackground::material},
             {false, true, false, PanelBackground::controlBackground},
         }) {
        EXPECT_EQ(usesGlassEffects(c.systemHasGlass, c.screenshotMode), c.glass);
        EXPECT_EQ(panelBackground(c.systemHasGlass, c.screenshotMode), c.panel);
    }
    // The variable's mere presence, even empty, is the screenshot mode.
    EXPECT_FALSE(screenshotModeFor(nullptr));
    EXPECT_TRUE(screenshotModeFor(""));
    EXPECT_TRUE(screenshotModeFor("/tmp/shots"));
    EXPECT_FALSE(glassEffectsOn());
}

TEST(ShareCard, TheCodeReadsAsExactlyTheLinkInBothLanguages) {
    testsupport::testApplication();
    for (const auto& [language, name] : bothLanguages()) {
        SCOPED_TRACE(name.toStdString());
        Texts texts(language);
        FakePasteboard pasteboard;
        const auto link =
            foundation::makeShareURL(foundation::websiteURLForLocale(texts.store.locale()));
        // The card is handed the store and the pasteboard, so both are declared before it and are
        // destroyed after it.
        ShareCard card(link, texts.store, pasteboard);
        const QImage drawn = render(card, 620);
        EXPECT_TRUE(drawn.save(screenshotPath("share-card-" + name)));
        ASSERT_TRUE(card.qrImage().has_value());
        // The code is read from the card as drawn, not from qrImage(), so that scaling and the
        // white frame are tested along with its content.
        const QImage code = codeOf(card, drawn);
        EXPECT_EQ(code.size(), QSize(160, 160));
        // zbarimg ends each text with a line break. Equality with one link and one break therefore
        // also says that exactly one code was found.
        EXPECT_EQ(decodeQRCodes(code), link + "\n");
        EXPECT_EQ(card.findChild<QTextEdit*>("link")->toPlainText().toStdString(), link);
    }
}

TEST(ShareCard, ALinkTooLongForACodeShowsThePlaceholderInTheSameWhiteFrame) {
    testsupport::testApplication();
    Texts texts(foundation::AppLanguage::english);
    FakePasteboard pasteboard;
    // The largest QR code holds 2953 bytes, so the 4000 letters alone are too many at any error
    // correction level.
    const std::string link = "https://farvox.quobel.com/?from=" + std::string(4000, 'a');
    ShareCard card(link, texts.store, pasteboard);
    EXPECT_FALSE(card.qrImage().has_value());
    const QImage drawn = render(card, 620);
    EXPECT_TRUE(drawn.save(screenshotPath("share-card-placeholder-en")));
    const QImage code = codeOf(card, drawn);
    ASSERT_EQ(code.size(), QSize(160, 160));
    // zbarimg fails when it finds no code, and decodeQRCodes turns that failure into nullopt.
    EXPECT_EQ(decodeQRCodes(code), std::nullopt);
    // The frame's padding is white all round; the symbol sits in the middle, in grey.
    for (const QPoint p :
         {QPoint(12, 80), QPoint(80, 4), QPoint(150, 80), QPoint(80, 155), QPoint(40, 40)}) {
        // The last point, (40, 40), lies inside the square counted below: the symbol must leave
        // that corner free too.
        EXPECT_EQ(code.pixelColor(p), QColor(Qt::white)) << p.x() << "," << p.y();
    }
    int grey = 0;
    // The middle 96 by 96 pixels of the 160, leaving 32 on each side.
    for (int y = 32; y < 128; ++y) {
        for (int x = 32; x < 128; ++x) {
            const QColor c = code.pixelColor(x, y);
            // Grey is whatever is not pure white and differs from black by more than 40 in at
            // least one channel. Black modules of a real code would not count, while the soft
            // edges of the symbol do.
            grey += (c != QColor(Qt::white) && colorDistance(c, QColor(Qt::black)) > 40) ? 1 : 0;
        }
    }
    EXPECT_GT(grey, 300);
    // The card shows two lines of the link but copies all of it.
    const auto* shown = card.findChild<QTextEdit*>("link");
    EXPECT_LE(shown->height(), 2 * QFontMetrics(shown->font()).lineSpacing() + 2);
    card.copyLink();
    EXPECT_EQ(pasteboard.contents, link);
}

TEST(ShareCard, EachCopyReplacesTheOutcome) {
    testsupport::testApplication();
    for (const auto& [language, name] : bothLanguages()) {
        SCOPED_TRACE(name.toStdString());
        Texts texts(language);
        FakePasteboard pasteboard;
        const std::string link = "https://farvox.quobel.com/?from=linux_share";
        ShareCard card(link, texts.store, pasteboard);
        // The outcome has three states: none before the first copy, then true or false for the
        // latest one.
        EXPECT_EQ(card.copySucceeded(), std::nullopt);
        // Two copies in a row, so that a card adding a label for each copy would be caught by the
        // count of labels below.
        card.copyLink();
        card.copyLink();
        EXPECT_EQ(card.copySucceeded(), true);
        EXPECT_EQ(pasteboard.contents, link);
        // Fetched once and read again after the failed copy: the card must change the text of this
        // label, not put another in its place.
        const auto* outcome = card.findChild<QLabel*>("outcomeText");
        EXPECT_EQ(outcome->text().toStdString(), texts.store.string("share.copy_succeeded"));
        EXPECT_TRUE(render(card, 620).save(screenshotPath("share-card-copied-" + name)));

        // From here the fake refuses writes, and the earlier success must give way to the failure.
        pasteboard.failsWrites = true;
        card.copyLink();
        EXPECT_EQ(card.copySucceeded(), false);
        EXPECT_EQ(outcome->text().toStdString(), texts.store.string("share.copy_failed"));
        // Three copies have been made by now, and still there is one label.
        EXPECT_EQ(card.findChildren<QLabel*>("outcomeText").size(), 1);
        EXPECT_TRUE(render(card, 620).save(screenshotPath("share-card-copy-failed-" + name)));
    }
}

TEST(Pasteboard, TheApplicationClipboardReportsWhatReadsBack) {
    testsupport::testApplication();
    // The other tests here use the fake; this one writes to the application's real clipboard and
    // reads it back through Qt, so the answer and the content are checked apart from each other.
    QtPasteboard pasteboard;
    EXPECT_TRUE(pasteboard.writeString("https://farvox.quobel.com/?from=linux_share"));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              "https://farvox.quobel.com/?from=linux_share");
}

// The pill's plain look: the tint at 0.14 over what it stands on, a faint darker outline, the
// text in the tint.
TEST(StatusPill, FallbackFillAndOutline) {
    testsupport::testApplication();
    const QColor red(255, 59, 48);
    StatusPill pill("Not built yet", red);
    // As made, and again once the pill takes another tint.
    for (const QColor& tint : {red, QColor(52, 168, 83)}) {
        SCOPED_TRACE(tint.name().toStdString());
        pill.setTint(tint);
        EXPECT_EQ(pill.tint(), tint);
        const QImage drawn = render(pill);
        if (tint == red) {
            EXPECT_TRUE(drawn.save(screenshotPath("status-pill")));
        }
        // The sample points below are worked out from the picture's size, so the layout must have
        // given the pill its own size, neither stretched nor cut.
        ASSERT_EQ(drawn.size(), pill.sizeHint());
        // The light page that render() puts under its content. It has to follow
        // lightScreenshotPalette(), or every blended colour expected below is off.
        const QColor page(246, 246, 248);
        // Ordinary blending, one channel at a time: the page's value moved 14 % of the way to the
        // tint's. Red (255, 59, 48) over the page gives 246 + 0.14 * 9 = 247, 246 - 0.14 * 187 =
        // 220 and 248 - 0.14 * 200 = 220.
        const auto blend = [&](int channel, int over) {
            return static_cast<int>(std::lround(over + 0.14 * (channel - over)));
        };
        const QColor fill(blend(tint.red(), page.red()), blend(tint.green(), page.green()),
                          blend(tint.blue(), page.blue()));
        const int middle = drawn.height() / 2;
        // Halfway into the left padding: past the outline and before the first letter, so only the
        // fill is there.
        const QColor inside = drawn.pixelColor(StatusPill::kHorizontalPadding / 2 + 1, middle);
        EXPECT_LE(colorDistance(inside, fill), 3) << inside.name().toStdString();
        // The middle of the top row, which is outline. Its three channels together must be more
        // than 15 darker than the fill's: for the red pill, whose fill adds up to 687, below 672.
        const QColor outline = drawn.pixelColor(drawn.width() / 2, 0);
        EXPECT_LT(outline.red() + outline.green() + outline.blue(),
                  inside.red() + inside.green() + inside.blue() - 15);
        // Some pixels of the text are in the tint.
        int tinted = 0;
        for (int x = StatusPill::kHorizontalPadding;
             x < drawn.width() - StatusPill::kHorizontalPadding; ++x) {
            // Letter edges are blended with the fill, so a pixel counts when every channel is
            // within 60 of the tint.
            tinted += colorDistance(drawn.pixelColor(x, middle), tint) < 60 ? 1 : 0;
        }
        EXPECT_GT(tinted, 3);
    }
}

TEST(TintedBox, FillAndOutlineFollowTheTint) {
    testsupport::testApplication();
    const QColor orange(255, 149, 0);
    TintedBox box(withOpacity(orange, 0.1), 8);
    box.setFixedSize(120, 40);
    const QColor page(246, 246, 248);
    // The same blending as for the pill, with the opacity as a parameter. Orange at 0.1 gives
    // (247, 236, 223) on this page, and the blue at 0.08 gives (226, 236, 249).
    const auto blend = [&](const QColor& tint, double opacity) {
        const auto channel = [&](int over, int under) {
            return static_cast<int>(std::lround(under + opacity * (over - under)));
        };
        return QColor(channel(tint.red(), page.red()), channel(tint.green(), page.green()),
                      channel(tint.blue(), page.blue()));
    };
    for (const auto& [tint, opacity] :
         std::vector<std::pair<QColor, double>>{{orange, 0.1}, {QColor(0, 122, 255), 0.08}}) {
        // The first round sets the fill the box was made with; the second shows that a new fill
        // replaces it. The outline is never set here, so it has to come from the fill.
        box.setFill(withOpacity(tint, opacity));
        const QImage drawn = render(box);
        ASSERT_EQ(drawn.size(), box.size());
        const QColor inside = drawn.pixelColor(60, 20);
        EXPECT_LE(colorDistance(inside, blend(tint, opacity)), 3) << inside.name().toStdString();
        const QColor outline = drawn.pixelColor(60, 0);
        EXPECT_LT(outline.red() + outline.green() + outline.blue(),
                  inside.red() + inside.green() + inside.blue() - 15);
        // The corners stay the page's: the box is rounded.
        EXPECT_LE(colorDistance(drawn.pixelColor(0, 0), page), 3);
    }
}

// Every symbol the settings pages and their sections name is drawn from the one table.
TEST(Symbols, EveryNameThePagesUseHasAShape) {
    testsupport::testApplication();
    // Kept by hand: a name that a page starts to use is covered only once it is added here.
    for (const char* name : {"chevron.up",
                             "chevron.down",
                             "chevron.right",
                             "square.grid.2x2.fill",
                             "app.fill",
                             "exclamationmark.triangle.fill",
                             "xmark",
                             "clock.arrow.circlepath",
                             "doc.on.doc",
                             "checkmark",
                             "trash",
                             "play.fill",
                             "waveform.and.arrow.up",
                             "waveform.badge.minus",
                             "square.and.arrow.up",
                             "waveform",
                             "text.bubble",
                             "text.bubble.fill",
                             "chevron.left.forwardslash.chevron.right",
                             "terminal",
                             "cursorarrow.rays",
                             "curlybraces.square",
                             "key.fill",
                             "cpu",
                             "pause.circle",
                             "checkmark.circle",
                             "checkmark.circle.fill",
                             "text.cursor",
                             "timer",
                             "sparkles",
                             "forward.end.circle",
                             "exclamationmark.triangle",
                             "arrow.up.circle",
                             "hand.raised",
                             "checkmark.shield"}) {
        SCOPED_TRACE(name);
        // Stops the whole test at the first name without a shape, as there is nothing to draw for
        // it.
        ASSERT_NE(symbolShape(name), nullptr);
        const QImage drawn = symbolIcon(name, Qt::black).pixmap(24, 24).toImage();
        int inked = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                // Counts pixels more than half opaque. An entry that exists but draws nothing, or
                // next to nothing, fails on this count.
                inked += drawn.pixelColor(x, y).alpha() > 128 ? 1 : 0;
            }
        }
        EXPECT_GT(inked, 10);
    }
}

TEST(GlassPanel, FallbackBackgroundsAndOutline) {
    testsupport::testApplication();
    // White is written out for the control background, while the material's colour is asked of the
    // code itself, so for the material the test checks the painting and not the choice of colour.
    for (const auto& [background, name, expected] :
         std::vector<std::tuple<PanelBackground, QString, QColor>>{
             {PanelBackground::controlBackground, "control-background", QColor(Qt::white)},
             {PanelBackground::material, "material",
              panelBackgroundColor(PanelBackground::material, lightScreenshotPalette())}}) {
        SCOPED_TRACE(name.toStdString());
        GlassPanel panel(background, nullptr);
        panel.contentLayout()->addWidget(new QLabel("Content"));
        panel.setFixedSize(240, 120);
        const QImage drawn = render(panel);
        EXPECT_TRUE(drawn.save(screenshotPath("glass-panel-" + name)));
        const QColor page(246, 246, 248);
        // The material may let the page through, so the expected colour is laid over the page by
        // its alpha. With alpha 1, as for white, this is the colour itself.
        const QColor over = QColor::fromRgbF(
            page.redF() + expected.alphaF() * (expected.redF() - page.redF()),
            page.greenF() + expected.alphaF() * (expected.greenF() - page.greenF()),
            page.blueF() + expected.alphaF() * (expected.blueF() - page.blueF()));
        // Low in the panel, clear of the label's text.
        const QColor inside = drawn.pixelColor(120, 100);
        EXPECT_LE(colorDistance(inside, over), 3) << inside.name().toStdString();
        const QColor outline = drawn.pixelColor(120, 0);
        EXPECT_LT(outline.red() + outline.green() + outline.blue(),
                  inside.red() + inside.green() + inside.blue() - 15);
        // Rounded: the very corner is the page, not the panel.
        EXPECT_LE(colorDistance(drawn.pixelColor(1, 1), page), 2);
    }
}

TEST(PageBlocks, HeaderPanelPillAndPhotoTogether) {
    testsupport::testApplication();
    for (const auto& [language, name] : bothLanguages()) {
        Texts texts(language);
        QWidget page;
        auto* column = new QVBoxLayout(&page);
        auto* header =
            new PageHeader(QString::fromStdString(texts.store.string("settings.section.mapping")));
        column->addWidget(header);
        EXPECT_EQ(header->font().pixelSize(), 25);
        EXPECT_EQ(header->font().weight(), QFont::DemiBold);
        auto* panel = new GlassPanel(PanelBackground::controlBackground, nullptr);
        // The row has no parent yet. Its widgets get theirs when addLayout() below hangs the row
        // into the panel's layout, so that they are freed with the page.
        auto* row = new QHBoxLayout;
        row->addWidget(
            new RC003Photo(QString::fromStdString(texts.store.string("remote.photo.missing"))));
        row->itemAt(0)->widget()->setFixedSize(80, 200);
        auto* missing = new RC003Photo(
            std::nullopt, QString::fromStdString(texts.store.string("remote.photo.missing")),
            nullptr);
        missing->setFixedSize(80, 200);
        row->addWidget(missing);
        // The alignment keeps the pill at its own height at the top, rather than giving it the 200
        // pixels of the photos' row.
        row->addWidget(
            new StatusPill(QString::fromStdString(texts.store.string("shell.missing_feature.pill")),
                           QColor(255, 149, 0)),
            0, Qt::AlignTop);
        row->addStretch(1);
        panel->contentLayout()->addLayout(row);
        column->addWidget(panel);
        EXPECT_TRUE(render(page, 520).save(screenshotPath("page-blocks-" + name)));
    }
}

TEST(RC003Photo, TheProgramsPictureLoadsOnceAndFillsItsFrame) {
    testsupport::testApplication();
    const auto& photo = RC003Photo::remotePhoto();
    ASSERT_TRUE(photo.has_value());
    // `photo` is a reference, so equal addresses mean that the second call returned the same
    // stored picture and made no new one.
    EXPECT_EQ(&RC003Photo::remotePhoto(), &photo);
    RC003Photo shown("missing");
    shown.setFixedSize(60, 150);
    EXPECT_TRUE(shown.showsPhoto());
    const QImage drawn = render(shown);
    EXPECT_TRUE(drawn.save(screenshotPath("remote-photo")));
    // The dark body of the remote covers the middle.
    EXPECT_LT(drawn.pixelColor(30, 110).lightness(), 90);

    // The program's picture did load above, yet a photo given none must not fall back on it.
    RC003Photo placeholder(std::nullopt, "No picture of the remote", nullptr);
    EXPECT_FALSE(placeholder.showsPhoto());
}

// A press inside the area asks the window to move and goes no further.
TEST(WindowDragArea, APressAsksTheWindowToMoveAndStopsThere) {
    testsupport::testApplication();
    // Qt hands a mouse press that a widget ignores on to its parent, so a press the area lets
    // through would be counted here.
    struct Parent : QWidget {
        int presses = 0;
        void mousePressEvent(QMouseEvent*) override { ++presses; }
    } parent;
    auto* area = new WindowDragArea(&parent);
    parent.setAttribute(Qt::WA_DontShowOnScreen, true);
    parent.resize(200, 60);
    parent.show();
    QCoreApplication::processEvents();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), area->mapToGlobal(QPointF(5, 5)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(area, &press);
    EXPECT_TRUE(press.isAccepted());
    EXPECT_EQ(parent.presses, 0);
    EXPECT_EQ(area->moveRequests(), 1);

    // Without a window of its own nothing is asked.
    WindowDragArea alone;
    QMouseEvent again(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&alone, &again);
    EXPECT_EQ(alone.moveRequests(), 0);
}

}  // namespace
}  // namespace farvox::ui
