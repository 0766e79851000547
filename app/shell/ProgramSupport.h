#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace farvox::shell {

// True when an argument (the program path included) is exactly "--rc003-voice-extension-test",
// else when the build switched the test mode on.
bool isRC003VoiceExtensionTestEnabled(const std::vector<std::string>& arguments);

// This process's arguments, the program path first.
std::vector<std::string> currentArguments();

// Names the running application for the desktop: "Farvox", and the desktop-file ID of its menu
// entry (com.quobel.Farvox, the name of the login item's autostart entry too), by which X11 and
// Wayland sessions tie its windows and notifications to that entry. After the QApplication is
// made.
void setUpApplicationIdentity();

// The README installed with the running program (foundation::readmeBesideProgram), the help its
// buttons open; none where it is not there.
std::optional<std::filesystem::path> installedReadme();
// A file's address for the desktop's opener ("file:///…", percent-encoded).
std::string fileURL(const std::filesystem::path& file);

// The system's locale identifier ("zh_CN", "en_US"), from the environment.
std::string currentSystemLocaleIdentifier();

}  // namespace farvox::shell
