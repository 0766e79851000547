#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/settings/SettingsPorts.h"
#include "app/shell/Platform.h"

class QObject;

namespace farvox::shell {

// The desktop as the settings pages reach it: links and files through the application platform,
// the Bluetooth settings through the first installed one of the known desktop tools (a fixed
// argument vector, started without a shell), and the session's accessibility switched on over
// D-Bus without waiting for the answer; once it has come, whatever it says, `switchAnswered`
// runs on the thread that asked (the permissions are read again there).
class ShellSettingsDesktop final : public settings::SettingsDesktop {
  public:
    // One known Bluetooth settings tool: the program's name and its arguments.
    struct Tool {
        std::string program;
        std::vector<std::string> arguments;
        friend bool operator==(const Tool&, const Tool&) = default;
    };
    // GNOME's, KDE's and Blueman's Bluetooth settings, in that order.
    static const std::vector<Tool>& bluetoothSettingsTools();

    // `findProgram` gives a program's path, empty when it is not installed; `start` runs it
    // detached.
    using ProgramFinder = std::function<std::string(const std::string& program)>;
    using ProgramStarter =
        std::function<void(const std::string& path, const std::vector<std::string>& arguments)>;

    explicit ShellSettingsDesktop(ApplicationPlatform& platform,
                                  std::function<void()> switchAnswered = {});
    ShellSettingsDesktop(ApplicationPlatform& platform, ProgramFinder findProgram,
                         ProgramStarter start, std::function<void()> switchAnswered = {});
    ~ShellSettingsDesktop() override;

    void openURL(const std::string& url) override { platform_.openURL(url); }
    void revealFile(const std::filesystem::path& file) override { platform_.revealFile(file); }
    void openBluetoothSettings() override;
    void switchOnAccessibility() override;

  private:
    ApplicationPlatform& platform_;
    ProgramFinder findProgram_;
    ProgramStarter start_;
    std::function<void()> switchAnswered_;
    // Holds the answers still on their way; they are dropped with it.
    std::unique_ptr<QObject> pendingCalls_;
};

// A desktop that opens nothing (the screenshot renderer's).
class InertSettingsDesktop final : public settings::SettingsDesktop {
  public:
    void openURL(const std::string&) override {}
    void revealFile(const std::filesystem::path&) override {}
    void openBluetoothSettings() override {}
    void switchOnAccessibility() override {}
};

}  // namespace farvox::shell
