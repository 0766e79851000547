#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace farvox::foundation {

// The outside web pages the application links to; constants of the build.
namespace AppLinks {
// The project's public source page.
inline constexpr std::string_view projectPageURL = "https://github.com/quobel/farvox";
// The product web site: Chinese home page at the root, English home page at "/en/".
inline constexpr std::string_view chineseWebsiteURL = "https://farvox.quobel.com/";
inline constexpr std::string_view englishWebsiteURL = "https://farvox.quobel.com/en/";
// The public beta invitation through which the companion phone app is installed.
inline constexpr std::string_view phoneAppBetaURL = "https://testflight.apple.com/join/qB7fVx2M";
// A guide to virtual audio devices (the sinks a dictation tool can listen to) on this desktop.
inline constexpr std::string_view virtualMicrophonesURL =
    "https://gitlab.freedesktop.org/pipewire/pipewire/-/wikis/Virtual-Devices";
// The feedback entry of the product's web service.
inline constexpr std::string_view feedbackURL =
    "https://farvox.quobel.com/api/guest-entry?source=linux";
// The download page of the Doubao input method, telling it which site sent the user.
inline constexpr std::string_view doubaoDownloadURL =
    "https://www.doubao.com/download/desktop?from=farvox.quobel.com";
}  // namespace AppLinks

// The help: <prefix>/share/doc/farvox/README.md beside <prefix>/bin/<program> (the build tree
// links it to the tree's README). None where there is no such file.
std::optional<std::filesystem::path> readmeBesideProgram(const std::filesystem::path& program);

// The web site page for a locale: the Chinese page when the lowercased locale identifier begins
// with "zh", else the English page.
std::string_view websiteURLForLocale(std::string_view localeIdentifier);

// The share link: every query item named "from" (in any letter case) is removed, the others keep
// their order and text, and "from=linux_share" is appended last. Text that does not split into URL
// components (characters a URL cannot hold, a malformed scheme or percent escape) comes back
// unchanged.
std::string makeShareURL(std::string_view url);

}  // namespace farvox::foundation
