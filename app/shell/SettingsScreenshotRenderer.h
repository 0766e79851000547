#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/foundation/AppLanguage.h"
#include "app/settings/SettingsSection.h"
#include "app/shell/UpdateFeedResolver.h"

class QWidget;

namespace farvox::shell {

// A developer tool: renders the settings pages to PNG files over temporary preferences, so the
// user's own settings are never read or changed.
namespace SettingsScreenshotRenderer {

class RenderingError : public std::runtime_error {
  public:
    enum class Kind {
        invalidSize,
        invalidAppearance,
        invalidLanguage,
        bitmapCreationFailed,
        pngCreationFailed
    };
    RenderingError(Kind kind, std::string text = {});
    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    // The case name, with the rejected text for the cases that carry one:
    // invalidSize("799x700").
    std::string textualForm() const;
    // "Unsupported settings screenshot size: 799x700. Use WIDTHxHEIGHT." and the like.
    std::string errorDescription() const;

  private:
    Kind kind_;
    std::string text_;
};

enum class Appearance { light, dark };

// Largest width or height accepted; larger or non-finite sizes are refused.
inline constexpr double kMaximumDimension = 16384;

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};
// "WIDTHxHEIGHT" (case-insensitive x, empty pieces dropped), at least 800 × 650, at most
// 16384 × 16384 and finite; default "1020x772". Throws invalidSize with the text as given.
Size size(const std::optional<std::string>& text);
// "light" (default), "dark", or "system" (none: no override), any letter case.
std::optional<Appearance> appearance(const std::optional<std::string>& text);
// "zh-hans"/"zh"/"chinese" (default) or "en"/"english", any letter case.
foundation::AppLanguage language(const std::optional<std::string>& text);

// Shown each laid-out window just before it is drawn to its picture.
using WindowInspector = std::function<void(settings::SettingsSection, const QWidget& window)>;

// Renders mapping, macros, statistics, transcripts, connection, permissions and about to
// "<page>-<W>x<H>.png" in `outputDirectory` (created when missing). Must run on the main
// thread with a QApplication. Throws RenderingError, core::FileError or
// std::filesystem::filesystem_error.
void render(const std::filesystem::path& outputDirectory, const std::optional<std::string>& size,
            const std::optional<std::string>& appearance,
            const std::optional<std::string>& language, const Environment& environment,
            const WindowInspector& inspect = {});

}  // namespace SettingsScreenshotRenderer

}  // namespace farvox::shell
