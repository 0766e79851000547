/*
 * Renders each listed settings page off screen and saves it as a PNG, one file per section.
 * render() first turns the option texts into a size, an appearance and a language, then builds an
 * object graph with in-memory settings and shows a fresh view for every section. Bad options and
 * failed drawings are both reported as RenderingError. It needs a running QApplication, because it
 * changes the palette and turns the event loop.
 */
#include "app/shell/SettingsScreenshotRenderer.h"

#include <QApplication>
#include <QPalette>
#include <QScrollArea>
#include <clocale>
#include <cmath>
#include <cstdlib>

#include "app/foundation/AppSettings.h"
#include "app/shell/MainWindow.h"
#include "app/shell/ObjectGraph.h"
#include "app/shell/ScreenshotSupport.h"
#include "app/ui/GlassLook.h"
#include "platform/qt/MainQueueScheduler.h"

namespace farvox::shell::SettingsScreenshotRenderer {

using screenshots::lowercased;

RenderingError::RenderingError(Kind kind, std::string text)
    : std::runtime_error(""), kind_(kind), text_(std::move(text)) {
    // The message depends on `kind_` and `text_`, which are set only after the base class is
    // constructed, so the base starts empty and is replaced here. what() then returns the full
    // description.
    static_cast<std::runtime_error&>(*this) = std::runtime_error(errorDescription());
}

std::string RenderingError::textualForm() const {
    switch (kind_) {
        case Kind::invalidSize:
            return "invalidSize(\"" + text_ + "\")";
        case Kind::invalidAppearance:
            return "invalidAppearance(\"" + text_ + "\")";
        case Kind::invalidLanguage:
            return "invalidLanguage(\"" + text_ + "\")";
        case Kind::bitmapCreationFailed:
            return "bitmapCreationFailed";
        case Kind::pngCreationFailed:
            return "pngCreationFailed";
    }
    return "";
}

std::string RenderingError::errorDescription() const {
    switch (kind_) {
        case Kind::invalidSize:
            return "Unsupported settings screenshot size: " + text_ + ". Use WIDTHxHEIGHT.";
        case Kind::invalidAppearance:
            return "Unsupported settings screenshot appearance: " + text_ + ".";
        case Kind::invalidLanguage:
            return "Unsupported settings screenshot language: " + text_ + ".";
        case Kind::bitmapCreationFailed:
            return "The settings screenshot bitmap could not be created.";
        case Kind::pngCreationFailed:
            return "The settings screenshot bitmap could not be encoded as PNG.";
    }
    return "";
}

// Parses WIDTHxHEIGHT in either letter case; without a text it uses 1020x772. "1200X800" is
// lowered, split into "1200" and "800", and returned as {1200, 800}. "800x600" throws because the
// height is below 650, and "900" throws because it gives one piece. The error carries the text as
// given, before lowering.
Size size(const std::optional<std::string>& text) {
    const std::string given = text.value_or("1020x772");
    const std::string lower = lowercased(given);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // `<=` lets the loop run once more after a trailing 'x', when `start` equals the length;
    // substr then gives an empty piece. Empty pieces are dropped, so "1020xx772" still yields two.
    while (start <= lower.size()) {
        const auto x = lower.find('x', start);
        const auto piece =
            lower.substr(start, x == std::string::npos ? std::string::npos : x - start);
        if (!piece.empty()) {
            pieces.push_back(piece);
        }
        if (x == std::string::npos) {
            break;
        }
        start = x + 1;
    }
    auto number = [](const std::string& piece) -> std::optional<double> {
        const char* begin = piece.c_str();
        char* end = nullptr;
        // The numbers are written with a decimal point whatever the user's locale says (the
        // application object switches the C library to the user's locale).
        static const locale_t posix = newlocale(LC_ALL_MASK, "C", locale_t{});
        errno = 0;
        const double value = strtod_l(begin, &end, posix);
        // The whole piece must be a number: "772px" stops at 'p' and is refused. strtod skips
        // leading white space by itself, so that is checked separately; reading piece[0] is fine
        // because empty pieces were never stored.
        if (end == begin || *end != '\0' || std::isspace(static_cast<unsigned char>(piece[0]))) {
            return std::nullopt;
        }
        return value;
    };
    if (pieces.size() == 2) {
        const auto width = number(pieces[0]);
        const auto height = number(pieces[1]);
        // strtod also accepts "inf" and "nan", which the finite checks turn away before the range
        // is tested.
        if (width && height && std::isfinite(*width) && std::isfinite(*height) && *width >= 800 &&
            *height >= 650 && *width <= kMaximumDimension && *height <= kMaximumDimension) {
            return {*width, *height};
        }
    }
    throw RenderingError(RenderingError::Kind::invalidSize, given);
}

// An empty result stands for "system" and makes render() leave the application's palette as it is.
// Without a text the appearance is light.
std::optional<Appearance> appearance(const std::optional<std::string>& text) {
    const auto lower = lowercased(text.value_or("light"));
    if (lower == "light") {
        return Appearance::light;
    }
    if (lower == "dark") {
        return Appearance::dark;
    }
    if (lower == "system") {
        return std::nullopt;
    }
    throw RenderingError(RenderingError::Kind::invalidAppearance, lower);
}

foundation::AppLanguage language(const std::optional<std::string>& text) {
    const auto lower = lowercased(text.value_or("zh-hans"));
    if (lower == "zh-hans" || lower == "zh" || lower == "chinese") {
        return foundation::AppLanguage::simplifiedChinese;
    }
    if (lower == "en" || lower == "english") {
        return foundation::AppLanguage::english;
    }
    throw RenderingError(RenderingError::Kind::invalidLanguage, lower);
}

void render(const std::filesystem::path& outputDirectory,
            const std::optional<std::string>& sizeText,
            const std::optional<std::string>& appearanceText,
            const std::optional<std::string>& languageText, const Environment& environment,
            const WindowInspector& inspect) {
    // All three options are parsed before the directory is created, so a bad one throws with
    // nothing written.
    const auto pageSize = size(sizeText);
    const auto pageAppearance = appearance(appearanceText);
    const auto pageLanguage = language(languageText);

    // The value must match exactly; "true" does not switch on a flag that expects "1".
    const auto flag = [&](const char* name, const char* value) {
        const auto found = environment.find(name);
        return found != environment.end() && found->second == value;
    };
    const bool openShortcutEditor = flag("FARVOX_SETTINGS_SCREENSHOT_OPEN_SHORTCUT_EDITOR", "1");
    const bool keyboardTab = flag("FARVOX_SETTINGS_SCREENSHOT_SHORTCUT_MODE", "keyboard");

    std::filesystem::create_directories(outputDirectory);

    // Preferences that live only in memory for this call (nothing to remove afterwards, and the
    // user's preferences file is never opened), over the screenshot variant of the object graph.
    const auto graph = ObjectGraph::makeScreenshotRenderer([&](foundation::AppSettings& settings) {
        settings.setApplicationLanguage(pageLanguage);
        settings.completeOnboarding();
        // Gives the OK button's single click a custom shortcut, the same target the mapping page
        // is told to edit below.
        if (openShortcutEditor) {
            settings.setCustomMappingEnabled(true);
            settings.setButtonAction(foundation::ButtonAction::customShortcut,
                                     foundation::RemoteButton::ok,
                                     foundation::ButtonTrigger::singleClick);
            settings.setButtonShortcut(foundation::CustomKeyboardShortcut{49, 0x100000, "Space"},
                                       foundation::RemoteButton::ok,
                                       foundation::ButtonTrigger::singleClick);
        }
    });
    // The phone remote is on, offering the made-up invitation of the screenshots' sample remote.
    graph->model->start();
    graph->model->enablePhoneRemote();
    auto& localization = *graph->localization;
    graph->ai->updateLocaleIdentifier(localization.locale());
    graph->macro->updateLocaleIdentifier(localization.locale());

    // Declared before the palette changes, so it saves the original and puts it back even when a
    // page throws.
    screenshots::PaletteRestorer restorer;
    if (pageAppearance) {
        QApplication::setPalette(*pageAppearance == Appearance::dark
                                     ? ui::darkScreenshotPalette()
                                     : ui::lightScreenshotPalette());
    }

    qtplatform::MainQueueScheduler mainQueue;
    // Fractions are cut off here: a width of 1020.5 renders as 1020, and the file name shows 1020
    // too.
    const int width = static_cast<int>(pageSize.width);
    const int height = static_cast<int>(pageSize.height);
    const SettingsViewActions noActions{[] {}, [] {}, [](bool) {}};
    for (const auto section :
         {SettingsSection::mapping, SettingsSection::macros, SettingsSection::statistics,
          SettingsSection::transcripts, SettingsSection::connection, SettingsSection::permissions,
          SettingsSection::about}) {
        settings::SettingsController::Initial initial{section, {}, {}, keyboardTab};
        if (section == SettingsSection::mapping && openShortcutEditor) {
            initial.mappingEditingTarget = settings::ShortcutEditingTarget{
                foundation::RemoteButton::ok, foundation::ButtonTrigger::singleClick};
        }
        if (section == SettingsSection::statistics || section == SettingsSection::about) {
            initial.expandedShareSection = section;
        }
        // The controller is declared before the view that refers to it, so the view is destroyed
        // first at the end of each pass.
        const auto controller = graph->settingsWindow->makeController(noActions, initial);
        SettingsView view(*controller, graph->settingsWindow->pages, mainQueue, QSize(0, 0));
        // Lets show() run the normal layout and show events without a window appearing on the
        // screen.
        view.setAttribute(Qt::WA_DontShowOnScreen, true);
        view.setFixedSize(width, height);
        view.show();
        // The main loop turns for 0.2 s, so the page lays itself out and draws.
        screenshots::turnMainLoop(mainQueue, std::chrono::milliseconds(200));
        view.adjustSize();
        if (section == SettingsSection::connection) {
            // Scrolled down to the phone invitation, as a user does to read its code.
            if (auto* card = view.findChild<QWidget*>("invitationCard")) {
                // Climbs from the card to the nearest enclosing scroll area and stops there; 24 is
                // the vertical margin in pixels kept around the card.
                for (auto* holder = card->parentWidget(); holder; holder = holder->parentWidget()) {
                    if (auto* scroll = qobject_cast<QScrollArea*>(holder)) {
                        scroll->ensureWidgetVisible(card, 0, 24);
                        break;
                    }
                }
                // A second, shorter turn lets the scrolled position be laid out and drawn before
                // the picture is taken.
                screenshots::turnMainLoop(mainQueue, std::chrono::milliseconds(50));
            }
        }
        // Catches a view that did not keep the requested size. writePng checks the grabbed image
        // as well, which counts device pixels, so a display scale of 2 would give 2040x1544 for
        // 1020x772 and throw.
        if (view.size() != QSize(width, height)) {
            throw RenderingError(RenderingError::Kind::bitmapCreationFailed);
        }
        // Runs on the finished page before its file is written; if it throws, this page and the
        // later ones get no image, while earlier files stay.
        if (inspect) {
            inspect(section, view);
        }
        const auto name = std::string(rawValue(section)) + "-" + std::to_string(width) + "x" +
                          std::to_string(height) + ".png";
        screenshots::writePng<RenderingError>(view, QSize(width, height), outputDirectory / name);
        view.hide();
    }
}

}  // namespace farvox::shell::SettingsScreenshotRenderer
