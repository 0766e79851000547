#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStyle>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "app/foundation/LocalizationStore.h"
#include "app/shell/ScreenshotSupport.h"
#include "app/shell/SettingsScreenshotRenderer.h"
#include "platform/core/ChildProcess.h"
#include "platform/testsupport/ScratchFolder.h"
#include "platform/testsupport/qt/QtTestSupport.h"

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

namespace {

std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Points the process's XDG folders at a scratch home for the test's life, and puts the process in
// screenshot mode as the program is when it renders.
struct ScratchXdgHome {
    farvox::testsupport::ScratchFolder home;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;

    ScratchXdgHome() {
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME",
                                 "XDG_CACHE_HOME", "FARVOX_SETTINGS_SCREENSHOT_DIR"}) {
            const char* value = std::getenv(name);
            saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            std::string folder = name;
            folder = (home / folder).string();
            std::filesystem::create_directories(folder);
            ::setenv(name, folder.c_str(), 1);
        }
    }
    ~ScratchXdgHome() {
        for (const auto& [name, value] : saved) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
};

// The texts a window shows: its title and those of its visible labels, buttons and fields, each
// with the font it is laid out in.
std::vector<std::pair<QString, QFont>> visibleTexts(const QWidget& window) {
    std::vector<std::pair<QString, QFont>> texts{{window.windowTitle(), window.font()}};
    for (auto* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&window)) {
            continue;
        }
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            texts.emplace_back(label->text(), label->font());
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            texts.emplace_back(button->text(), button->font());
        } else if (auto* field = qobject_cast<QLineEdit*>(widget)) {
            texts.emplace_back(field->text(), field->font());
            texts.emplace_back(field->placeholderText(), field->font());
        }
    }
    return texts;
}

}  // namespace

// The seven pages in both languages at the default and the smallest size: pictures of that size
// with something drawn, every visible text translated and drawable in its font, the user's
// preferences file untouched.
TEST(SettingsScreenshotRenderer, RendersEveryPageTranslatedAndDrawableWithoutTouchingPreferences) {
    farvox::testsupport::testApplication();
    ScratchXdgHome xdg;
    const auto defaults =
        std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "Farvox" / "defaults.json";
    std::filesystem::create_directories(defaults.parent_path());
    const std::string stored = R"({"applicationLanguage":"en","gainDB":3.5})";
    std::ofstream(defaults, std::ios::binary) << stored;
    const auto storedTime = std::filesystem::last_write_time(defaults);

    std::set<std::string, std::less<>> keys;
    const auto& bundle = foundation::StringTableBundle::builtIn();
    for (const auto& name : bundle.localizations()) {
        for (const auto& entry : *bundle.table(name)) {
            keys.insert(entry.first);
        }
    }
    // Dotted lower-case words, the first beginning with a letter (a version number is no key).
    const QRegularExpression keyShape(QStringLiteral("^[a-z][a-z0-9_]*(\\.[a-z0-9_]+)+$"));
    const std::vector<std::string> pages{"mapping",    "macros",      "statistics", "transcripts",
                                         "connection", "permissions", "about"};

    for (const char* language : {"en", "zh-Hans"}) {
        for (const auto& [sizeText, size] : std::vector<std::pair<std::string, QSize>>{
                 {"1020x772", QSize(1020, 772)}, {"800x650", QSize(800, 650)}}) {
            SCOPED_TRACE(std::string(language) + " " + sizeText);
            const auto folder = xdg.home / (std::string("shots-") + language + "-" + sizeText);
            std::vector<std::string> inspected;
            S::render(folder, sizeText, std::nullopt, std::string(language), {},
                      [&](settings::SettingsSection section, const QWidget& window) {
                          inspected.emplace_back(rawValue(section));
                          for (const auto& [text, font] : visibleTexts(window)) {
                              const auto utf8 = text.toStdString();
                              EXPECT_FALSE(keyShape.match(text).hasMatch() || keys.contains(utf8))
                                  << inspected.back() << " shows the key " << utf8;
                              const QFontMetrics metrics(font);
                              for (const char32_t c : text.toUcs4()) {
                                  if (QChar::isSpace(c)) {
                                      continue;
                                  }
                                  EXPECT_TRUE(metrics.inFontUcs4(c))
                                      << inspected.back() << " cannot draw U+" << std::hex
                                      << static_cast<unsigned>(c) << " of " << utf8;
                              }
                          }
                      });
            EXPECT_EQ(inspected, pages);
            for (const auto& page : pages) {
                const QImage image(
                    QString::fromStdString((folder / (page + "-" + sizeText + ".png")).string()));
                EXPECT_EQ(image.size(), size) << page;
                bool oneColour = true;
                const QRgb first = image.isNull() ? 0 : image.pixel(0, 0);
                for (int y = 0; y < image.height() && oneColour; ++y) {
                    for (int x = 0; x < image.width() && oneColour; ++x) {
                        oneColour = image.pixel(x, y) == first;
                    }
                }
                EXPECT_FALSE(oneColour) << page;
            }
        }
    }
    EXPECT_EQ(contents(defaults), stored);
    EXPECT_EQ(std::filesystem::last_write_time(defaults), storedTime);
}

// Only "1" opens the mapping page's editor, on the OK button's single press with its recorded
// shortcut, scrolled into view; the other pages show no editor.
TEST(SettingsScreenshotRenderer, TheShortcutEditorFlagOpensTheMappingEditorOnlyWhenOne) {
    farvox::testsupport::testApplication();
    ScratchXdgHome xdg;
    for (const auto& [value, opens] :
         std::vector<std::pair<std::string, bool>>{{"1", true}, {"true", false}}) {
        SCOPED_TRACE(value);
        std::vector<std::string> editors;
        S::render(xdg.home / ("editor-" + value), "800x650", std::nullopt, std::string("en"),
                  {{"FARVOX_SETTINGS_SCREENSHOT_OPEN_SHORTCUT_EDITOR", value}},
                  [&](settings::SettingsSection section, const QWidget& window) {
                      auto* editor = window.findChild<QWidget*>("mapping-action-editor");
                      if (editor == nullptr || !editor->isVisibleTo(&window)) {
                          return;
                      }
                      const auto* title = editor->findChild<QLabel*>("editorTitle");
                      const auto* trigger = editor->findChild<QLabel*>("editorTrigger");
                      editors.push_back(std::string(rawValue(section)) + " " +
                                        title->text().toStdString() + " " +
                                        trigger->text().toStdString());
                      // Scrolled at once to the recorded shortcut's editor: its top is in view.
                      const auto* recorder =
                          editor->findChild<QWidget*>("mapping-shortcut-editor-ok-singleClick");
                      ASSERT_NE(recorder, nullptr);
                      EXPECT_TRUE(recorder->isVisibleTo(&window));
                      const auto top = recorder->mapTo(&window, QPoint(0, 0)).y();
                      EXPECT_GE(top, 0);
                      EXPECT_LT(top, window.height());
                  });
        EXPECT_EQ(editors, opens ? std::vector<std::string>{"mapping OK Button Single Press"}
                                 : std::vector<std::string>{});
    }
}

namespace {

// Lets posted work (redraws coalesced on the main queue, layouts, deferred deletions) run.
void settle() {
    for (int turn = 0; turn < 5; ++turn) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

QAbstractButton* buttonNamed(const QWidget& window, const char* name) {
    auto* button = window.findChild<QAbstractButton*>(name);
    EXPECT_NE(button, nullptr) << name;
    return button;
}

// Keeps the window as drawn now for people to look at:
// build/<preset>/screenshots/settings/<language>/<name>-<W>x<H>.png.
void keepPicture(const QWidget& window, const std::string& language, const std::string& name) {
    const auto folder =
        std::filesystem::path(FARVOX_BINARY_DIR) / "screenshots/settings" / language;
    std::filesystem::create_directories(folder);
    const auto file = folder / (name + "-" + std::to_string(window.width()) + "x" +
                                std::to_string(window.height()) + ".png");
    const_cast<QWidget&>(window).grab().save(QString::fromStdString(file.string()));
}

// What is wrong with the remote's buttons of the button-profile editor: a name wider than its
// button, a button outside the window's view, or one overlapping another button or the hint.
std::vector<std::string> remoteButtonFaults(const QWidget& window) {
    std::vector<std::string> faults;
    std::vector<std::pair<std::string, QRect>> placed;
    for (const auto* button : window.findChildren<QAbstractButton*>()) {
        const auto name = button->objectName().toStdString();
        if (!name.starts_with("profile.remote.") || !button->isVisibleTo(&window)) {
            continue;
        }
        // The name and the button's own margins and frame (its size hint has a floor of its own).
        const auto* style = button->style();
        const int needed = button->fontMetrics().horizontalAdvance(button->text()) +
                           2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                           2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
        if (needed > button->width()) {
            faults.push_back(name + " \"" + button->text().toStdString() + "\" needs " +
                             std::to_string(needed) + " of " + std::to_string(button->width()) +
                             " px");
        }
        const QRect rect(button->mapTo(&window, QPoint(0, 0)), button->size());
        if (!window.rect().contains(rect)) {
            faults.push_back(name + " lies outside the window");
        }
        placed.emplace_back(name, rect);
    }
    if (const auto* hint = window.findChild<QLabel*>("profile.editor.physical_button_hint")) {
        placed.emplace_back("hint", QRect(hint->mapTo(&window, QPoint(0, 0)), hint->size()));
    }
    for (std::size_t i = 0; i < placed.size(); ++i) {
        for (std::size_t j = i + 1; j < placed.size(); ++j) {
            if (placed[i].second.intersects(placed[j].second)) {
                faults.push_back(placed[i].first + " overlaps " + placed[j].first);
            }
        }
    }
    if (placed.size() != 13) {
        faults.push_back(std::to_string(placed.size()) + " of the 12 buttons and the hint shown");
    }
    return faults;
}

}  // namespace

// No label on any page cuts its text, in both languages at the default and the smallest size:
// the seven pages, the mapping page with its action editor open (the drawn texts of the mapping
// picture too), and the macros section's button profiles (the default profile's overview and the
// steps of its editor, where the remote's buttons show their names whole without overlapping).
TEST(SettingsScreenshotRenderer, NoPageCutsItsTexts) {
    farvox::testsupport::testApplication();
    ScratchXdgHome xdg;
    for (const char* language : {"en", "zh-Hans"}) {
        for (const char* sizeText : {"1020x772", "800x650"}) {
            for (const char* editor : {"0", "1"}) {
                SCOPED_TRACE(std::string(language) + " " + sizeText + " editor " + editor);
                const auto check = [&](const QWidget& window, const std::string& where) {
                    for (const auto& cut : screenshots::cutLabels(window)) {
                        ADD_FAILURE() << where << ": " << cut;
                    }
                };
                S::render(xdg.home / (std::string("cut-") + language + sizeText + editor), sizeText,
                          std::nullopt, std::string(language),
                          {{"FARVOX_SETTINGS_SCREENSHOT_OPEN_SHORTCUT_EDITOR", editor}},
                          [&](settings::SettingsSection section, const QWidget& window) {
                              const std::string page(rawValue(section));
                              check(window, page);
                              if (section != settings::SettingsSection::macros ||
                                  std::string(editor) == "1") {
                                  return;
                              }
                              const auto step = [&](const char* button, const std::string& name) {
                                  if (auto* found = buttonNamed(window, button)) {
                                      found->click();
                                  }
                                  settle();
                                  check(window, name);
                                  keepPicture(window, language, name);
                              };
                              step("settingsPage.macros.showProfiles", "profiles-overview");
                              step("profile.overview.edit", "profiles-switching");
                              step("profile.editor.next", "profiles-buttons");
                              for (const auto& fault : remoteButtonFaults(window)) {
                                  ADD_FAILURE() << "profiles-buttons: " << fault;
                              }
                              step("profile.editor.next", "profiles-review");
                              step("profile.editor.cancel", "profiles-overview-again");
                              step("settingsPage.macros.showMacros", "macros-again");
                          });
            }
        }
    }
}

// What zbarimg reads in a picture: the texts of its codes, one a line; none without the tool.
std::optional<std::string> readCodes(const std::filesystem::path& picture) {
    core::ProcessRequest zbar;
    zbar.executable = "/usr/bin/zbarimg";
    zbar.arguments = {"--raw", "-q", picture.string()};
    zbar.timeout = core::seconds(60);
    const auto read = core::runProcess(zbar);
    return read.succeeded() ? std::optional(read.standardOutput) : std::nullopt;
}

// A phone reads the codes from the screen: the connection page, scrolled to the phone invitation
// of the screenshots' sample phone remote, and the about page's share card, at one pixel per
// pixel, in both languages at the default and the smallest size.
TEST(SettingsScreenshotRenderer, APhoneReadsTheInvitationAndTheShareCardFromThePictures) {
    if (!std::filesystem::exists("/usr/bin/zbarimg")) {
        GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
    }
    farvox::testsupport::testApplication();
    ScratchXdgHome xdg;
    const std::string invitation =
        "parlivo://connect?v=1&port=50123&listener=00000000-0000-4000-8000-00000000a001"
        "&invite=00000000-0000-4000-8000-00000000b002"
        "&token=SampleScreenshotToken-not-a-real-secret-000&exp=";
    for (const auto& [language, site] : std::vector<std::pair<std::string, std::string>>{
             {"en", "https://farvox.quobel.com/en/?from=linux_share\n"},
             {"zh-Hans", "https://farvox.quobel.com/?from=linux_share\n"}}) {
        for (const std::string size : {"1020x772", "800x650"}) {
            SCOPED_TRACE(language + " " + size);
            const auto folder = xdg.home / ("codes-" + language + "-" + size);
            S::render(folder, size, std::nullopt, language, {});
            const auto connection = readCodes(folder / ("connection-" + size + ".png"));
            ASSERT_TRUE(connection) << "no code on the connection page";
            EXPECT_TRUE(connection->starts_with(invitation)) << *connection;
            EXPECT_TRUE(connection->ends_with("&host=192.168.1.23\n")) << *connection;
            EXPECT_EQ(readCodes(folder / ("about-" + size + ".png")), site);
        }
    }
}
