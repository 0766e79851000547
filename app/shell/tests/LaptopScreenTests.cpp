// The main window on a laptop screen (1366 × 768 less a 32 px panel, the second offscreen screen):
// every step and settings page fits it in both languages, at the opening size, the minimum size
// and half the screen's width (a tiled window beside another), with nothing squeezed below its
// layout's minimum, no text cut or reaching past the side of what holds it, Continue in view, and
// the phone's code on the Connection page in view as it opens.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QGuiApplication>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>

#include "app/onboarding/view/OnboardingWindow.h"
#include "app/settings/SettingsState.h"
#include "app/shell/MainWindow.h"
#include "app/shell/ObjectGraph.h"
#include "app/shell/ScreenshotSupport.h"
#include "platform/testsupport/qt/QtTestSupport.h"

using namespace farvox;
using namespace farvox::shell;
using foundation::AppLanguage;
using foundation::OnboardingControlMethod;
using foundation::OnboardingStep;
using foundation::OnboardingVoiceTool;

namespace {

const QScreen* laptopScreen() {
    for (const auto* screen : QGuiApplication::screens()) {
        if (screen->name() == QStringLiteral("laptop")) {
            return screen;
        }
    }
    return nullptr;
}

bool inScrollArea(const QWidget& widget, const QWidget& window) {
    for (auto* holder = widget.parentWidget(); holder != nullptr && holder != &window;
         holder = holder->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea*>(holder) != nullptr) {
            return true;
        }
    }
    return false;
}

// Every visible widget of `window` that is smaller than its layout's minimum, outside the scroll
// areas and the content of a scroll area itself: its content is cut off instead of scrolling.
std::vector<std::string> squeezed(const QWidget& window) {
    std::vector<std::string> found;
    for (const auto* widget : window.findChildren<QWidget*>()) {
        const auto* scroll = qobject_cast<const QScrollArea*>(
            widget->parentWidget() ? widget->parentWidget()->parentWidget() : nullptr);
        const bool scrolledContent = scroll != nullptr && scroll->widget() == widget;
        // A button takes the size of its own hint; a layout inside it is laid out within that.
        if (widget->layout() == nullptr || !widget->isVisibleTo(&window) ||
            qobject_cast<const QAbstractButton*>(widget) != nullptr ||
            (inScrollArea(*widget, window) && !scrolledContent)) {
            continue;
        }
        // Wrapped texts need less height at the width they have than at the least width.
        const auto* layout = widget->layout();
        QSize needed = layout->totalMinimumSize();
        if (layout->hasHeightForWidth()) {
            needed.setHeight(layout->minimumHeightForWidth(widget->width()));
        }
        if (widget->width() < needed.width() || widget->height() < needed.height()) {
            found.push_back((widget->objectName() + " (" + widget->metaObject()->className() +
                             QStringLiteral(") %1x%2 needs %3x%4")
                                 .arg(widget->width())
                                 .arg(widget->height())
                                 .arg(needed.width())
                                 .arg(needed.height()))
                                .toStdString());
        }
    }
    return found;
}

// Whether `widget` lies wholly inside the window and inside the visible part of every scroll
// area around it.
bool inView(const QWidget& widget, const QWidget& window) {
    const QRect shown(widget.mapTo(&window, QPoint()), widget.size());
    if (!window.rect().contains(shown)) {
        return false;
    }
    for (auto* holder = widget.parentWidget(); holder != nullptr && holder != &window;
         holder = holder->parentWidget()) {
        if (const auto* scroll = qobject_cast<const QAbstractScrollArea*>(holder)) {
            const QRect port(scroll->viewport()->mapTo(&window, QPoint()),
                             scroll->viewport()->size());
            if (!port.contains(shown)) {
                return false;
            }
        }
    }
    return true;
}

QSize withDecorations(QSize size, const QMargins& decorations) {
    return size.grownBy(decorations);
}

// The side panel's content cut at the bottom (no scroll bar shows): both heights, or empty. The
// input-method guide hangs from the top and scrolls under the wheel, so may be higher.
std::string sidePanelCut(const QWidget& window) {
    const auto* side = window.findChild<QScrollArea*>("sidePanelScroll");
    if (side == nullptr || !side->isVisibleTo(&window) || side->widget() == nullptr ||
        side->widget()->findChild<QWidget*>("inputMethodGuide") != nullptr) {
        return {};
    }
    const int content = side->widget()->height();
    const int shown = side->viewport()->height();
    return content > shown ? QStringLiteral("the side panel's content is %1 px high in %2 px")
                                 .arg(content)
                                 .arg(shown)
                                 .toStdString()
                           : std::string();
}

std::string pictureName(const std::string& first, const std::string& second,
                        const std::string& third) {
    return first + (second.empty() ? "" : "-" + second) + (third.empty() ? "" : "-" + third) +
           ".png";
}

struct StepCase {
    OnboardingStep step;
    OnboardingControlMethod method = OnboardingControlMethod::physicalRemote;
    // The tool whose input-method guide the voice-tool step shows beside it.
    OnboardingVoiceTool tool = OnboardingVoiceTool::typeless;
};

const std::vector<StepCase> kSteps = {
    {OnboardingStep::welcome},
    {OnboardingStep::voiceTool},
    {OnboardingStep::voiceTool, OnboardingControlMethod::physicalRemote,
     OnboardingVoiceTool::weixin},
    {OnboardingStep::remoteAvailability},
    {OnboardingStep::controlMethod, OnboardingControlMethod::iPhoneApp},
    {OnboardingStep::permissions},
    {OnboardingStep::permissions, OnboardingControlMethod::iPhoneApp},
    {OnboardingStep::remote, OnboardingControlMethod::physicalRemote},
    {OnboardingStep::remote, OnboardingControlMethod::iPhoneApp},
    {OnboardingStep::remote, OnboardingControlMethod::webRemote},
    {OnboardingStep::audio},
    {OnboardingStep::voiceTest},
    {OnboardingStep::controls},
    {OnboardingStep::complete},
};

// The macros section also with its button profiles shown.
const std::vector<std::pair<SettingsSection, std::string>> kPages = [] {
    std::vector<std::pair<SettingsSection, std::string>> pages;
    for (const auto section : settings::kSidebarOrder) {
        pages.emplace_back(section, "");
        if (section == SettingsSection::macros) {
            pages.emplace_back(section, "settingsPage.macros.showProfiles");
            pages.emplace_back(section, "settingsPage.macros.showMacros");
        }
    }
    return pages;
}();

// The main window on the laptop's screen, opening at the Connection page: placed off the work
// area's corner and fitted to the screen as the program does.
struct OpenedMainWindow {
    RootView* root;
    std::unique_ptr<MainWindow> window;
};
OpenedMainWindow openMainWindow(ObjectGraph& graph, const QRect& available) {
    auto* root =
        new RootView(*graph.model, *graph.localization, *graph.settingsWindow,
                     {[] {}, [] {}, [](bool) {}}, SettingsSection::connection, *graph.mainQueue);
    auto window = std::make_unique<MainWindow>(root);
    window->setAttribute(Qt::WA_DontShowOnScreen, true);
    window->setMenus(buildMainMenu(*graph.localization), [](const MenuRow&) {});
    window->move(available.topLeft() + QPoint(40, 200));
    window->fitToScreen();
    return {root, std::move(window)};
}

}  // namespace

TEST(LaptopScreen, EveryOnboardingStepAndSettingsPageFitsWithTheMainButtonInView) {
    testsupport::testApplication();
    const auto* screen = laptopScreen();
    ASSERT_NE(screen, nullptr);
    const QRect available = screen->availableGeometry();
    ASSERT_EQ(available.size(), QSize(1366, 736));

    for (const auto language : {AppLanguage::english, AppLanguage::simplifiedChinese}) {
        SCOPED_TRACE(language == AppLanguage::english ? "en" : "zh-Hans");
        const auto graph = ObjectGraph::makeOnboardingScreenshotRenderer(
            [&](foundation::AppSettings& settings) { settings.setApplicationLanguage(language); });
        auto& settings = *graph->settings;
        auto& mainQueue = *graph->mainQueue;
        const auto settle = [&] {
            screenshots::turnMainLoop(mainQueue, std::chrono::milliseconds(250));
        };

        auto opened = openMainWindow(*graph, available);
        auto* root = opened.root;
        auto& window = *opened.window;

        // On the laptop's screen with room for a title bar, and smaller than it may be: small
        // enough for half the screen.
        const QMargins decorations = MainWindow::kAssumedDecorations;
        EXPECT_TRUE(available.contains(window.geometry().marginsAdded(decorations)))
            << window.geometry().x() << "," << window.geometry().y() << " " << window.width() << "x"
            << window.height();
        const QSize half = QSize(available.width() / 2, available.height()).shrunkBy(decorations);
        const QSize least = withDecorations(window.minimumSize(), decorations);
        EXPECT_LE(least.width(), available.width() / 2);
        EXPECT_LE(least.height(), available.height());
        window.show();
        settle();

        // Each step as it first opens on this screen and at half its width, kept for people to
        // look at: build/<preset>/screenshots/laptop/<language>/ and …/half/.
        const QSize opening = window.size();
        const auto pictures = std::filesystem::path(FARVOX_BINARY_DIR) / "screenshots/laptop" /
                              (language == AppLanguage::english ? "en" : "zh-Hans");
        std::filesystem::create_directories(pictures / "half");
        const auto pictureFolder = [&](QSize size) -> std::optional<std::filesystem::path> {
            if (size == opening) {
                return pictures;
            }
            if (size == half) {
                return pictures / "half";
            }
            return std::nullopt;
        };
        for (const QSize size : {opening, window.minimumSize(), half}) {
            SCOPED_TRACE(
                QStringLiteral("window %1x%2").arg(size.width()).arg(size.height()).toStdString());
            window.resize(size);
            ASSERT_EQ(window.size(), size);
            for (const auto& c : kSteps) {
                SCOPED_TRACE(std::string(core::rawValue(c.step)) + " " +
                             std::string(core::rawValue(c.method)) + " " +
                             std::string(core::rawValue(c.tool)));
                settings.setOnboardingVoiceTool(c.tool);
                if (settings.onboardingControlMethod() != c.method) {
                    settings.setOnboardingControlMethod(c.method);
                }
                settings.setOnboardingStep(c.step);
                settle();
                ASSERT_TRUE(root->showsOnboarding());
                const auto* page = root->onboardingWindow();
                ASSERT_NE(page, nullptr);
                EXPECT_LE(page->layout()->totalMinimumSize().height(), page->height());
                EXPECT_EQ(squeezed(window), std::vector<std::string>{});
                EXPECT_EQ(screenshots::cutLabels(window), std::vector<std::string>{});
                EXPECT_EQ(sidePanelCut(window), "");
                const auto* next = page->findChild<QPushButton*>("continueButton");
                ASSERT_NE(next, nullptr);
                EXPECT_TRUE(next->isVisible());
                EXPECT_TRUE(inView(*next, window));
                if (const auto folder = pictureFolder(size)) {
                    const auto file = pictureName(std::string(core::rawValue(c.step)),
                                                  std::string(core::rawValue(c.method)),
                                                  std::string(core::rawValue(c.tool)));
                    EXPECT_TRUE(
                        window.grab().save(QString::fromStdString((*folder / file).string())));
                }
            }

            // Choosing "Another tool" brings its instructions into view: on a laptop screen
            // they start below the cards.
            settings.setOnboardingStep(OnboardingStep::voiceTool);
            settings.setOnboardingVoiceTool(OnboardingVoiceTool::typeless);
            settle();
            auto* other = window.findChild<QAbstractButton*>("voiceTool_other");
            ASSERT_NE(other, nullptr);
            other->click();
            settle();
            const auto* instructions = window.findChild<QWidget*>("otherVoiceToolHint");
            ASSERT_NE(instructions, nullptr);
            EXPECT_TRUE(inView(*instructions, window));
            if (const auto folder = pictureFolder(size)) {
                EXPECT_TRUE(window.grab().save(
                    QString::fromStdString((*folder / "voiceTool-other-chosen.png").string())));
            }
        }

        // The settings pages need more height than the onboarding; the window grows to it.
        settings.completeOnboarding();
        settle();
        ASSERT_FALSE(root->showsOnboarding());
        window.resize(MainWindow::kWidth, MainWindow::kHeight);
        window.fitToScreen();
        EXPECT_TRUE(available.contains(window.geometry().marginsAdded(decorations)));
        EXPECT_LE(withDecorations(window.minimumSize(), decorations).width(),
                  available.width() / 2);
        EXPECT_LE(withDecorations(window.minimumSize(), decorations).height(), available.height());
        const QSize settingsOpening = window.size();
        for (const QSize size : {settingsOpening, window.minimumSize(), half}) {
            SCOPED_TRACE(
                QStringLiteral("window %1x%2").arg(size.width()).arg(size.height()).toStdString());
            window.resize(size);
            ASSERT_EQ(window.size(), size);
            for (const auto& [section, view] : kPages) {
                SCOPED_TRACE(std::string(ui::rawValue(section)) + " " + view);
                auto* row = window.findChild<QAbstractButton*>(
                    QString::fromStdString("sidebar." + std::string(ui::rawValue(section))));
                ASSERT_NE(row, nullptr);
                row->click();
                settle();
                if (!view.empty()) {
                    auto* choice = window.findChild<QAbstractButton*>(QString::fromStdString(view));
                    ASSERT_NE(choice, nullptr);
                    choice->click();
                    settle();
                }
                EXPECT_TRUE(inView(*row, window));
                EXPECT_EQ(squeezed(window), std::vector<std::string>{});
                EXPECT_EQ(screenshots::cutLabels(window), std::vector<std::string>{});
                auto* page = root->settingsView()->currentPage();
                ASSERT_NE(page, nullptr);
                EXPECT_TRUE(inView(*page, window));
                const auto folder = size == settingsOpening ? std::optional(pictures)
                                    : size == half          ? std::optional(pictures / "half")
                                                            : std::nullopt;
                if (folder) {
                    const auto file = pictureName("settings", std::string(ui::rawValue(section)),
                                                  view.substr(view.rfind('.') + 1));
                    EXPECT_TRUE(
                        window.grab().save(QString::fromStdString((*folder / file).string())));
                }
            }
        }
    }
}

// The phone remote switched on: its code shows on the Connection page as it opens, without
// scrolling, at the opening size and at half the screen's width, in both languages, whatever
// method the user chose (a voice remote's user connecting a phone too).
TEST(LaptopScreen, ThePhonesCodeShowsOnTheConnectionPageWithoutScrolling) {
    testsupport::testApplication();
    const auto* screen = laptopScreen();
    ASSERT_NE(screen, nullptr);
    const QRect available = screen->availableGeometry();
    for (const auto language : {AppLanguage::english, AppLanguage::simplifiedChinese}) {
        SCOPED_TRACE(language == AppLanguage::english ? "en" : "zh-Hans");
        // The settings' graph, whose phone remote offers a sample invitation once switched on.
        const auto graph = ObjectGraph::makeScreenshotRenderer([&](foundation::AppSettings& s) {
            s.setApplicationLanguage(language);
            s.completeOnboarding();
        });
        auto& settings = *graph->settings;
        auto& mainQueue = *graph->mainQueue;
        const auto settle = [&] {
            screenshots::turnMainLoop(mainQueue, std::chrono::milliseconds(250));
        };
        graph->model->start();
        graph->model->enablePhoneRemote();

        auto opened = openMainWindow(*graph, available);
        auto* root = opened.root;
        auto& window = *opened.window;
        window.show();
        settle();
        ASSERT_FALSE(root->showsOnboarding());

        const QSize opening = window.size();
        const QSize half = QSize(available.width() / 2, available.height())
                               .shrunkBy(MainWindow::kAssumedDecorations);
        const auto pictures = std::filesystem::path(FARVOX_BINARY_DIR) / "screenshots/laptop" /
                              (language == AppLanguage::english ? "en" : "zh-Hans");
        std::filesystem::create_directories(pictures / "half");
        for (const QSize size : {opening, half}) {
            SCOPED_TRACE(
                QStringLiteral("window %1x%2").arg(size.width()).arg(size.height()).toStdString());
            window.resize(size);
            ASSERT_EQ(window.size(), size);
            for (const auto method :
                 {OnboardingControlMethod::iPhoneApp, OnboardingControlMethod::webRemote,
                  OnboardingControlMethod::physicalRemote, OnboardingControlMethod::unselected}) {
                SCOPED_TRACE(std::string(core::rawValue(method)));
                settings.setOnboardingControlMethod(method);
                // The page opens anew: from another page.
                for (const char* name : {"sidebar.about", "sidebar.connection"}) {
                    auto* row = window.findChild<QAbstractButton*>(QString::fromLatin1(name));
                    ASSERT_NE(row, nullptr) << name;
                    row->click();
                    settle();
                }
                const auto* code = window.findChild<QWidget*>(QStringLiteral("invitationQRCode"));
                ASSERT_NE(code, nullptr) << "no code on the Connection page";
                EXPECT_TRUE(inView(*code, window));
                EXPECT_EQ(squeezed(window), std::vector<std::string>{});
                EXPECT_EQ(screenshots::cutLabels(window), std::vector<std::string>{});
                const auto folder = size == opening ? pictures : pictures / "half";
                EXPECT_TRUE(window.grab().save(QString::fromStdString(
                    (folder / pictureName("settings", "connection-phone-waits",
                                          std::string(core::rawValue(method))))
                        .string())));
            }
        }
    }
}
