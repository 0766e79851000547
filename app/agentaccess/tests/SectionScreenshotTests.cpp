// Draws the section as the transcripts page shows it, in English and in Chinese, into PNG files
// for people to look at: build/<preset>/screenshots/agent-access/<language>-<state>.png.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QImage>
#include <QPalette>
#include <QVBoxLayout>
#include <functional>

#include "app/agentaccess/tests/SectionTestSupport.h"
#include "app/ui/GlassLook.h"

namespace farvox::agentaccess {
namespace {

using testing::SectionHarness;

// The section at the top of a page of the settings window's width, shown there (which loads
// its model), brought into a state by `act`, and drawn once the main queue and the event loop
// have settled; background work still queued is left running.
QImage draw(SectionHarness& h, const std::function<void()>& act) {
    QWidget page;
    page.setPalette(ui::lightScreenshotPalette());
    page.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(24, 20, 24, 20);
    h.makeSection();
    h.section->setPalette(ui::lightScreenshotPalette());
    layout->addWidget(h.section.get());
    layout->addStretch(1);
    page.setAttribute(Qt::WA_DontShowOnScreen, true);
    page.setFixedSize(780, 1200);
    page.show();
    act();
    for (int round = 0; round < 4; ++round) {
        h.models.main.runUntilIdle();
        QCoreApplication::processEvents();
    }
    const QImage image = page.grab(h.section->geometry().adjusted(-8, -8, 8, 8)).toImage();
    h.section->setParent(nullptr);
    return image;
}

TEST(SectionScreenshotTest, DrawsTheSectionInBothLanguages) {
    const QString folder = QStringLiteral(FARVOX_BINARY_DIR "/screenshots/agent-access");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto& [language, name] : std::vector<std::pair<foundation::AppLanguage, QString>>{
             {foundation::AppLanguage::english, "en"},
             {foundation::AppLanguage::simplifiedChinese, "zh-Hans"}}) {
        SCOPED_TRACE(name.toStdString());
        std::vector<std::pair<QString, std::function<void(SectionHarness&)>>> states{
            {"off",
             [](SectionHarness& h) {
                 h.models.store->createAuthorization("My Script", std::nullopt,
                                                     h.models.helper.string());
                 h.models.store->createAuthorization("Old Script", std::nullopt, std::nullopt);
                 h.models.store->setEnabled(false);
                 h.model().load();
             }},
            {"on",
             [](SectionHarness& h) {
                 h.model().connect(MCPClientKind::codex);
                 h.settle();
                 h.models.main.advance(std::chrono::minutes(3));
                 h.model().setClientName("My Script");
                 h.model().createAuthorization();
                 h.model().copyStandardJSON();
                 h.model().connect(MCPClientKind::cursor);  // still running when drawn
             }},
            {"error",
             [](SectionHarness& h) {
                 h.models.services.installClaude("[ \"$1\" = --version ] || exit 1");
                 h.model().connect(MCPClientKind::claudeCode);
                 h.settle();
             }},
            {"read-only",
             [](SectionHarness& h) {
                 const auto file = h.models.services.home / ".cursor/mcp.json";
                 testsupport::writeFile(file, R"({"mcpServers":{}})");
                 ::chmod(file.c_str(), 0444);
                 h.model().connect(MCPClientKind::cursor);
                 h.settle();
             }},
        };
        for (const auto& [state, act] : states) {
            SCOPED_TRACE(state.toStdString());
            SectionHarness h(language);
            const QImage image = draw(h, [&] { act(h); });
            ASSERT_FALSE(image.isNull());
            EXPECT_TRUE(image.save(folder + "/" + name + "-" + state + ".png"));
        }
    }
}

}  // namespace
}  // namespace farvox::agentaccess
