#pragma once

// The whole voice road around the real Farvox program: the road's desktop (display, sound
// server, window manager, test window, stand-in dictation tool), BlueZ with the voice remote on
// a bus that the program takes for its system bus, a home of the test's own, and the program
// itself. The test then reads the runtime log, the day files and, as an agent would, the history
// through `ParlivoMCP serve` with a client issued by the agent-access store.
#include <QProcessEnvironment>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ParlivoMCPKit/ParlivoMCPAuthorizationStore.h"
#include "ParlivoMCPKit/ParlivoMCPPaths.h"
#include "app/foundation/AppSettings.h"
#include "app/foundation/FileUserDefaults.h"
#include "app/shell/tests/road/RoadAccessibility.h"
#include "app/shell/tests/road/RoadBluetooth.h"
#include "app/shell/tests/road/RoadDesktop.h"
#include "platform/core/ChildProcess.h"
#include "platform/core/Clock.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/MemoryLogger.h"
#include "platform/testsupport/ScratchFolder.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::road {

// How the test window is known to the program: its desktop entry's identifier.
inline const std::string kWindowIdentity = "farvox-road-window";

// A home of its own for the program, the agent server and the test (HOME and the XDG folders
// of this process, which every helper inherits). Set up before anything else starts.
class RoadHome {
  public:
    RoadHome() {
        for (const auto& [variable, folder] : folders()) {
            std::filesystem::create_directories(folder);
            ::setenv(variable, folder.c_str(), 1);
        }
        std::filesystem::permissions(scratch_ / "run", std::filesystem::perms::owner_all);
    }

    std::filesystem::path data() const { return scratch_ / "home/.local/share"; }
    std::filesystem::path config() const { return scratch_ / "home/.config"; }
    std::filesystem::path state() const { return scratch_ / "home/.local/state"; }

  private:
    std::vector<std::pair<const char*, std::string>> folders() const {
        return {{"HOME", (scratch_ / "home").string()},
                {"XDG_DATA_HOME", data().string()},
                {"XDG_CONFIG_HOME", config().string()},
                {"XDG_STATE_HOME", state().string()},
                {"XDG_CACHE_HOME", (scratch_ / "home/.cache").string()},
                {"XDG_RUNTIME_DIR", (scratch_ / "run").string()}};
    }

    testsupport::ScratchFolder scratch_;
};

class RoadScenario {
  public:
    explicit RoadScenario(DesktopKind kind = DesktopKind::x11, RoadScreen screen = {})
        : desktop(kind, screen) {}

    // Settings the program finds at its start (onboarding done, the virtual microphone chosen
    // for the voice, history on, no main window).
    void seedSettings(const std::function<void(foundation::AppSettings&)>& more = {}) {
        core::MemoryLogger logger;
        foundation::FileUserDefaults defaults(home_.config() / "Farvox/defaults.json", logger);
        core::ManualScheduler clock;
        foundation::AppSettings settings(defaults, clock);
        settings.completeOnboarding();
        settings.setSelectedAudioDeviceUID(kVirtualSink);
        settings.setOpenMainWindowAtLaunch(false);
        settings.setLocalTranscriptHistoryEnabled(true);
        if (more) {
            more(settings);
        }
    }

    // Starts everything and waits until the program's link to the remote is ready and the
    // test window has the focus again; with `dictationAtKeyDown` the stand-in dictation tool
    // opens the monitor only when the key goes down. What went wrong, or empty.
    std::string start(bool dictationAtKeyDown = false) {
        if (auto error = desktop.start(dictationAtKeyDown); !error.empty()) {
            return error;
        }
        if (auto error = bluetooth.start(); !error.empty()) {
            return error;
        }
        bluetooth.pressKeyOnDesktop(desktop.kind());
        startProgram(bluetooth.address());
        if (!waitForLog("BLE READY")) {
            return "the program never reached the remote:\n" + runtimeLog();
        }
        if (!focusWindow()) {
            return "the test window did not get the focus back";
        }
        return {};
    }

    // A first run: no settings and no virtual microphone. With `remote` the voice remote waits in
    // BlueZ; without, the system bus has no BlueZ. What went wrong, or empty.
    std::string startFirstRun(bool remote) {
        if (auto error = desktop.start(/*dictationAtKeyDown=*/true); !error.empty()) {
            return error;
        }
        const auto module = desktop.pulse.moduleIndex("sink_name=" + kVirtualSink);
        if (module.empty() || !desktop.pulse.pactl({"unload-module", module}).succeeded()) {
            return "the virtual microphone could not be taken away";
        }
        QString systemBus = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        if (remote) {
            if (auto error = bluetooth.start(); !error.empty()) {
                return error;
            }
            bluetooth.pressKeyOnDesktop(desktop.kind());
            systemBus = bluetooth.address();
        }
        startProgram(systemBus);
        return {};
    }

    // Gives the test window's field the focus again (the program's windows may have taken it);
    // whether it has it.
    bool focusWindow() {
        if (windowHasFocus()) {
            return true;
        }
        desktop.activateWindow();
        return testsupport::waitUntil([&] { return windowHasFocus(); });
    }

    // Opens the program's main window as a user does with the program running: starts it once
    // more, and the second start hands over to the running one, which shows its window; what
    // went wrong, or empty.
    std::string openMainWindow() {
        auto& again =
            desktop.helpers.start(QStringLiteral(FARVOX_APP_BINARY), {}, programEnvironment_);
        if (!again.process().waitForFinished(20000) || again.process().exitCode() != 0) {
            return "the second start did not hand over: " + again.standardError();
        }
        return {};
    }

    // Presses the program's button named `name` over the accessibility bus; what went wrong, or
    // empty.
    std::string press(const std::string& name) { return accessibility.press(farvox->pid(), name); }

    std::filesystem::path logFile() const { return home_.state() / "Farvox/runtime.log"; }

    std::string runtimeLog() const {
        std::ifstream in(logFile(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::vector<std::string> logLines() const {
        std::vector<std::string> lines;
        std::istringstream stream(runtimeLog());
        for (std::string line; std::getline(stream, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // Waits until a log line at `from` or later contains `text`.
    bool waitForLog(const std::string& text, std::size_t from = 0,
                    std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
        return testsupport::waitUntil(
            [&] {
                const auto lines = logLines();
                for (std::size_t i = from; i < lines.size(); ++i) {
                    if (lines[i].find(text) != std::string::npos) {
                        return true;
                    }
                }
                return false;
            },
            limit);
    }

    // Whether the lines from `from` on contain every one of `texts`, in this order.
    bool logHasInOrder(const std::vector<std::string>& texts, std::size_t from) const {
        const auto lines = logLines();
        std::size_t next = 0;
        for (std::size_t i = from; i < lines.size() && next < texts.size(); ++i) {
            if (lines[i].find(texts[next]) != std::string::npos) {
                ++next;
            }
        }
        return next == texts.size();
    }

    // The day files of the transcript archive that contain `text`.
    std::vector<std::filesystem::path> dayFilesWith(const std::string& text) const {
        std::vector<std::filesystem::path> found;
        const auto root = home_.data() / "Farvox/Transcripts/v1";
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(root, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (it->path().extension() == ".json") {
                std::ifstream in(it->path(), std::ios::binary);
                std::ostringstream content;
                content << in.rdbuf();
                if (content.str().find(text) != std::string::npos) {
                    found.push_back(it->path());
                }
            }
        }
        return found;
    }

    // The newest page of the history (query_transcripts' structured result, newest first), as an
    // agent reads it through `ParlivoMCP serve` with a client that the agent-access store
    // issues; null when the server gave no such answer.
    nlohmann::json historyPage() {
        if (!client_) {
            mcpkit::ParlivoMCPAuthorizationStore store(mcpkit::ParlivoMCPPaths::defaults(), clock_);
            store.setEnabled(true);
            client_ = store.createAuthorization("Road test", std::nullopt, PARLIVO_MCP_BINARY);
        }
        core::ProcessRequest request;
        request.executable = PARLIVO_MCP_BINARY;
        request.arguments = {"serve"};
        std::map<std::string, std::string> environment;
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                                 "XDG_CONFIG_HOME", "PATH"}) {
            if (const char* value = std::getenv(name)) {
                environment[name] = value;
            }
        }
        environment["PARLIVO_MCP_CLIENT_ID"] = client_->clientId.toString();
        environment["PARLIVO_MCP_ACCESS_TOKEN"] = client_->token;
        request.environment = environment;
        request.standardInput =
            R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"road","version":"1"}}})"
            "\n"
            R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"query_transcripts","arguments":{"limit":1,"order":"descending"}}})"
            "\n";
        const auto result = core::runProcess(request);
        std::istringstream lines(result.standardOutput);
        for (std::string line; std::getline(lines, line);) {
            const auto reply = nlohmann::json::parse(line, nullptr, false);
            if (reply.is_object() && reply.value("id", 0) == 2) {
                return reply.value("/result/structuredContent"_json_pointer, nlohmann::json());
            }
        }
        return nullptr;
    }

    // The newest transcript record; null when there is none.
    nlohmann::json newestRecord() {
        const auto page = historyPage();
        const auto records = page.is_object() ? page.value("records", nlohmann::json()) : nullptr;
        return records.is_array() && !records.empty() ? records.front() : nlohmann::json();
    }

    // The newest record's text; empty when there is no record.
    std::string newestText() {
        const auto record = newestRecord();
        return record.is_object() ? record.value("text", "") : std::string();
    }

    // The listening TCP port of the program (its phone remote listener); 0 when it has none.
    std::uint16_t listeningPort() const {
        std::set<std::string> sockets;
        const auto fds = "/proc/" + std::to_string(farvox->pid()) + "/fd";
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
            const auto target = std::filesystem::read_symlink(entry.path(), error).string();
            if (target.starts_with("socket:[")) {
                sockets.insert(target.substr(8, target.size() - 9));
            }
        }
        for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
            std::ifstream in(table);
            std::string line;
            std::getline(in, line);  // the header
            while (std::getline(in, line)) {
                std::istringstream fields(line);
                std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout,
                    inode;
                fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >>
                    uid >> timeout >> inode;
                if (state == "0A" && sockets.contains(inode)) {
                    return static_cast<std::uint16_t>(
                        std::stoul(local.substr(local.find(':') + 1), nullptr, 16));
                }
            }
        }
        return 0;
    }

    bool windowHasFocus() {
        const auto& lines = desktop.window->lines();
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            if (it->starts_with("focus: ")) {
                return *it == "focus: field";
            }
        }
        return false;
    }

    // The text the test window's field holds now.
    std::string windowText() {
        std::string text;
        for (const auto& line : desktop.window->lines()) {
            if (line.starts_with("text: ")) {
                text = line.substr(6);
            }
        }
        return text;
    }

  private:
    // The program on the road's desktop with `systemBus` for its system bus and its runtime log
    // on.
    void startProgram(const QString& systemBus) {
        installWindowEntry();
        programEnvironment_ = QProcessEnvironment::systemEnvironment();
        programEnvironment_.remove(QStringLiteral("FARVOX_TEST_RUNNER"));  // the runtime log is on
        programEnvironment_.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus);
        programEnvironment_.insert(QStringLiteral("QT_QPA_PLATFORM"), desktop.qtPlatform());
        programEnvironment_.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"),
                                   QStringLiteral("1"));
        if (amendProgramEnvironment) {
            amendProgramEnvironment(programEnvironment_);
        }
        farvox = &desktop.helpers.start(QStringLiteral(FARVOX_APP_BINARY), {}, programEnvironment_);
    }

    // A desktop entry for the test window, so the program can name the application.
    void installWindowEntry() {
        const auto folder = home_.data() / "applications";
        std::filesystem::create_directories(folder);
        std::ofstream entry(folder / (kWindowIdentity + ".desktop"));
        entry << "[Desktop Entry]\nType=Application\nName=Road Window\nExec=" FARVOX_ROAD_WINDOW
                 "\nStartupWMClass=farvox_road_window\n";
    }

    RoadHome home_;  // first: everything below lives in it
    core::SystemClock clock_;
    std::optional<mcpkit::ParlivoMCPCreatedAuthorization> client_;
    QProcessEnvironment programEnvironment_;

  public:
    // Set before the program starts: what a test adds to the program's environment (a stand-in
    // library it loads).
    std::function<void(QProcessEnvironment&)> amendProgramEnvironment;
    RoadDesktop desktop;
    RoadBluetooth bluetooth{desktop.helpers};
    RoadAccessibility accessibility;
    HelperProcess* farvox = nullptr;
};

}  // namespace farvox::road
