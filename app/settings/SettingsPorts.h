#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Signal.h"

namespace farvox::settings {

// The desktop as the settings pages reach it. Nothing here reports a failure to the page.
class SettingsDesktop {
  public:
    virtual ~SettingsDesktop() = default;
    // Hands a web address to the desktop's browser.
    virtual void openURL(const std::string& url) = 0;
    // Shows the file selected in the desktop's file manager (its folder when it cannot).
    virtual void revealFile(const std::filesystem::path& file) = 0;
    // Starts the desktop's Bluetooth settings, when one of the known tools is installed.
    virtual void openBluetoothSettings() = 0;
    // Asks the session's accessibility service to switch itself on; returns at once.
    virtual void switchOnAccessibility() = 0;
};

// Tells when the application becomes the active one (the user comes back to it).
class ApplicationActivation {
  public:
    virtual ~ApplicationActivation() = default;
    core::Signal<> becameActive;
};

// What the update check found, as the about page shows it.
struct UpdateInformation {
    enum class Kind { idle, checking, upToDate, unavailable, available };
    Kind kind = Kind::idle;
    // For `available`: the update's version and its release notes, one line each.
    std::string displayVersion;
    std::vector<std::string> releaseNotes;
    friend bool operator==(const UpdateInformation&, const UpdateInformation&) = default;
};

class UpdateInformationSource {
  public:
    virtual ~UpdateInformationSource() = default;
    virtual UpdateInformation state() const = 0;
    // After every change of the state.
    core::Signal<> changed;
};

// What the window asks of the application around it.
struct SettingsActions {
    // A user-initiated update check.
    std::function<void()> checkForUpdates;
    // The same check without user interaction.
    std::function<void()> refreshUpdateInformation;
    // Stores the Dock icon preference and applies it.
    std::function<void(bool)> setDockIconVisible;
};

}  // namespace farvox::settings
