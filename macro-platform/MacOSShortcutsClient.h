#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Clock.h"

// Lists and runs the user's system Shortcuts through a command-line tool. The tool's path is a
// setting; where no such tool is installed every call reports the command unavailable.
namespace farvox::macro {

struct MacOSShortcut {
    std::string identifier;
    std::string name;
    const std::string& id() const { return identifier; }
    friend bool operator==(const MacOSShortcut&, const MacOSShortcut&) = default;
};

class MacOSShortcutsClientError : public std::exception {
  public:
    enum class Kind { commandFailed, commandUnavailable, timedOut, invalidIdentifier };

    static MacOSShortcutsClientError commandFailed(std::int32_t status);
    static MacOSShortcutsClientError commandUnavailable();
    static MacOSShortcutsClientError timedOut();
    // An identifier the tool would take for an option (it begins with "-"); never sent.
    static MacOSShortcutsClientError invalidIdentifier();

    Kind kind() const { return kind_; }
    std::int32_t status() const { return status_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }
    friend bool operator==(const MacOSShortcutsClientError& a, const MacOSShortcutsClientError& b) {
        return a.kind_ == b.kind_ && a.status_ == b.status_;
    }

  private:
    MacOSShortcutsClientError(Kind kind, std::string description)
        : kind_(kind), description_(std::move(description)) {}
    Kind kind_;
    std::int32_t status_ = 0;
    std::string description_;
};

// The caller cancelled the call; the tool, if it had started, has ended.
class MacOSShortcutsCancelled : public std::exception {
  public:
    const char* what() const noexcept override { return "cancelled"; }
};

// What users of the client call. Both operations block the calling thread until the tool has
// exited: call them from a background queue.
class MacOSShortcutsServing {
  public:
    virtual ~MacOSShortcutsServing() = default;
    virtual std::vector<MacOSShortcut> listShortcuts(std::stop_token cancellation = {}) = 0;
    virtual void runShortcut(const std::string& identifier, std::stop_token cancellation = {}) = 0;
    // Whether the tool is there to be started at all (it is not on most Linux desktops): a
    // listing is not tried without it, so nothing is started and nothing fails.
    virtual bool isAvailable() const { return true; }
};

struct MacOSShortcutsCommandResult {
    std::int32_t terminationStatus = 0;
    std::string standardOutput;
    friend bool operator==(const MacOSShortcutsCommandResult&,
                           const MacOSShortcutsCommandResult&) = default;
};

// Runs the tool once. Throws MacOSShortcutsClientError::timedOut once the tool has been ended
// after the time-out, MacOSShortcutsCancelled after a cancellation, and any other exception
// when the tool cannot be started.
class MacOSShortcutsCommandRunning {
  public:
    virtual ~MacOSShortcutsCommandRunning() = default;
    virtual MacOSShortcutsCommandResult run(const std::vector<std::string>& arguments,
                                            bool capturesStandardOutput, core::Duration timeout,
                                            std::stop_token cancellation) = 0;
    virtual bool canStart() const { return true; }
};

// The real runner: a child process without a shell, SIGTERM at the time-out or cancellation,
// SIGKILL one second later, always reaped.
class MacOSShortcutsProcessRunner final : public MacOSShortcutsCommandRunning {
  public:
    explicit MacOSShortcutsProcessRunner(std::filesystem::path toolPath);
    MacOSShortcutsCommandResult run(const std::vector<std::string>& arguments,
                                    bool capturesStandardOutput, core::Duration timeout,
                                    std::stop_token cancellation) override;
    // An executable file at the tool's path.
    bool canStart() const override;
    const std::filesystem::path& toolPath() const { return toolPath_; }

  private:
    std::filesystem::path toolPath_;
};

class MacOSShortcutsClient final : public MacOSShortcutsServing {
  public:
    static constexpr const char* defaultToolPath = "/usr/bin/shortcuts";

    MacOSShortcutsClient();
    explicit MacOSShortcutsClient(std::filesystem::path toolPath);
    explicit MacOSShortcutsClient(std::shared_ptr<MacOSShortcutsCommandRunning> runner);

    std::vector<MacOSShortcut> listShortcuts(std::stop_token cancellation = {}) override;
    void runShortcut(const std::string& identifier, std::stop_token cancellation = {}) override;
    bool isAvailable() const override { return runner_->canStart(); }

    // "Name (identifier)" lines: later duplicates win; sorted by name (case-insensitive,
    // numbers by value), then by identifier. Output that is not UTF-8 gives an empty list.
    static std::vector<MacOSShortcut> parseShortcutList(std::string_view output);

    core::Duration listTimeout = std::chrono::seconds{5};
    core::Duration runTimeout = std::chrono::seconds{65};

  private:
    MacOSShortcutsCommandResult runCommand(const std::vector<std::string>& arguments,
                                           bool capturesStandardOutput, core::Duration timeout,
                                           std::stop_token cancellation);
    std::shared_ptr<MacOSShortcutsCommandRunning> runner_;
};

}  // namespace farvox::macro
