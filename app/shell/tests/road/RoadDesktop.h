#pragma once

// The desktop a road test runs on, inside scripts/with-test-session: a display of its own (Xvfb
// with openbox, or a headless sway for a Wayland session, so tests running side by side never
// see each other's keys), a session bus of its own, a private PulseAudio with the virtual
// microphone's null sink, the accessibility bus, the test window with its focused field, and the
// stand-in dictation tool listening to the virtual microphone's monitor. The test process itself
// moves to the new display (DISPLAY, or WAYLAND_DISPLAY with XDG_SESSION_TYPE=wayland and no
// DISPLAY), and so does every helper it starts.
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QImage>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/tests/road/RoadKeyboard.h"
#include "app/shell/tests/road/RoadProcesses.h"
#include "app/shell/tests/road/RoadSpeech.h"
#include "platform/core/ChildProcess.h"
#include "platform/linux/tests/WaylandTestDesktop.h"
#include "platform/linux/tests/X11WindowManagerReady.h"
#include "platform/testsupport/PulseTestServer.h"
#include "platform/testsupport/ScratchFolder.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::road {

inline const std::string kVirtualSink = "Halvex2ch_UID";

struct RoadScreen {
    int width = 1280;
    int height = 1024;
    // A panel along the top edge that windows keep clear of (openbox's margin on X11, a bar of
    // sway on Wayland); 0 for none.
    int panel = 0;
    // Wayland: a compositor key binding tells the dictation tool of its key whatever has the
    // focus, as a user of a Wayland dictation tool sets one up.
    bool dictationKeyBinding = false;
};

// A common laptop's screen: 1366×768 with a panel of 32 pixels.
inline constexpr RoadScreen kLaptopScreen{1366, 768, 32, true};
// Half of it, as a tiling desktop gives a window beside another: 683×736 free.
inline constexpr RoadScreen kHalfLaptopScreen{683, 768, 32, true};

// Why a road test cannot run here on a desktop of this kind, or empty.
inline std::string missingRoadFacilities(DesktopKind kind = DesktopKind::x11) {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        return "outside the test session (no session bus)";
    }
    if (kind == DesktopKind::wayland && !testing::WaylandTestDesktop::available()) {
        return "sway is not installed (scripts/install-deps)";
    }
    for (const char* tool :
         {"/usr/bin/Xvfb", "/usr/libexec/at-spi-bus-launcher", "/usr/bin/pocketsphinx_continuous",
          "/usr/bin/espeak-ng", "/usr/bin/sox", "/usr/bin/openbox", "/usr/bin/pulseaudio"}) {
        const bool x11Only = std::string_view(tool) == "/usr/bin/Xvfb" ||
                             std::string_view(tool) == "/usr/bin/openbox";
        if ((kind == DesktopKind::x11 || !x11Only) && !std::filesystem::exists(tool)) {
            return std::string(tool) + " is not installed (scripts/install-deps)";
        }
    }
    return {};
}

struct RoadWindow {
    std::string title;
    // With the decorations: x, y, width, height on the screen.
    std::array<int, 4> frame{};
    // sway: among the workspace's floating windows.
    bool floating = false;
    // X11: the window, and the window it is a transient dialog of (WM_TRANSIENT_FOR), or 0.
    std::uint32_t id = 0;
    std::uint32_t transientFor = 0;
};

inline bool liesInside(const std::array<int, 4>& frame, const std::array<int, 4>& area) {
    return frame[2] > 0 && frame[3] > 0 && frame[0] >= area[0] && frame[1] >= area[1] &&
           frame[0] + frame[2] <= area[0] + area[2] && frame[1] + frame[3] <= area[1] + area[3];
}

// What a QR reader (zbarimg) reads in the picture at `file`: the one code's text, or empty.
inline std::string readQRCode(const std::filesystem::path& file) {
    core::ProcessRequest zbar;
    zbar.executable = "/usr/bin/zbarimg";
    zbar.arguments = {"--raw", "-q", file.string()};
    zbar.timeout = core::seconds(20);
    auto read = core::runProcess(zbar).standardOutput;
    while (!read.empty() && (read.back() == '\n' || read.back() == '\r')) {
        read.pop_back();
    }
    return read;
}

// The managed windows of process `pid` on the X display of DISPLAY, as the window manager frames
// them (_NET_FRAME_EXTENTS around each window's place on the screen).
inline std::vector<RoadWindow> x11WindowsOf(std::int64_t pid) {
    std::vector<RoadWindow> found;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return found;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const auto atom = [&](const char* name) {
        auto* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t(XCB_NONE);
        std::free(reply);
        return value;
    };
    const auto property = [&](xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
        auto* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, name, type, 0, 4096), nullptr);
        std::string bytes;
        if (reply != nullptr) {
            bytes.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                         static_cast<std::size_t>(xcb_get_property_value_length(reply)) *
                             (reply->format / 8));
        }
        std::free(reply);
        return bytes;
    };
    const auto numbers = [](const std::string& bytes) {
        std::vector<std::uint32_t> values(bytes.size() / 4);
        std::memcpy(values.data(), bytes.data(), values.size() * 4);
        return values;
    };
    const auto clients = numbers(property(root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW));
    for (const auto window : clients) {
        const auto owner = numbers(property(window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL));
        if (owner.empty() || owner.front() != pid) {
            continue;
        }
        RoadWindow shown;
        shown.id = window;
        shown.title = property(window, atom("_NET_WM_NAME"), atom("UTF8_STRING"));
        const auto transient =
            numbers(property(window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW));
        shown.transientFor = transient.empty() ? 0 : transient.front();
        auto* geometry =
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
        auto* place = xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr);
        if (geometry != nullptr && place != nullptr) {
            auto extents = numbers(property(window, atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL));
            extents.resize(4, 0);  // left, right, top, bottom
            shown.frame = {place->dst_x - int(extents[0]), place->dst_y - int(extents[2]),
                           geometry->width + int(extents[0] + extents[1]),
                           geometry->height + int(extents[2] + extents[3])};
        }
        std::free(geometry);
        std::free(place);
        found.push_back(shown);
    }
    xcb_disconnect(connection);
    return found;
}

class RoadDesktop {
  public:
    explicit RoadDesktop(DesktopKind kind = DesktopKind::x11, RoadScreen screen = {})
        : kind_(kind), screen_(screen) {}
    RoadDesktop(const RoadDesktop&) = delete;
    RoadDesktop& operator=(const RoadDesktop&) = delete;

    DesktopKind kind() const { return kind_; }

    // Starts the display with its window manager, the window (until its field has focus) and
    // the dictation tool (until it hears the monitor); what went wrong, or empty.
    // With `dictationAtKeyDown` the stand-in dictation tool opens the monitor only when the key
    // goes down, so it also works where the virtual microphone comes later (a first run).
    std::string start(bool dictationAtKeyDown = false) {
        if (!pulse.error().empty()) {
            return pulse.error();
        }
        if (auto error = startDisplay(); !error.empty()) {
            return error;
        }
        // A session bus of its own: the accessibility bus and the program's single instance are
        // named there, so desktops side by side never meet. It is one of the helpers, which end
        // with the test, and listens on an abstract socket, which leaves no file behind.
        const QString busName = QStringLiteral("farvox-road-bus-%1-%2")
                                    .arg(::getpid())
                                    .arg(QRandomGenerator::global()->generate64(), 0, 16);
        auto& sessionBus = helpers.start(QStringLiteral("dbus-daemon"),
                                         {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                          QStringLiteral("--print-address"),
                                          QStringLiteral("--address=unix:abstract=") + busName});
        const std::string sessionAddress = sessionBus.waitForLine("unix:");
        if (sessionAddress.empty()) {
            return "dbus-daemon did not start: " + sessionBus.standardError();
        }
        ::setenv("DBUS_SESSION_BUS_ADDRESS", sessionAddress.c_str(), 1);
        // The accessibility bus, named on the display, so the program can read the focused field.
        // It is switched on, as the user's desktop setting (kept in memory, never in the
        // machine's settings).
        auto launcherEnvironment = QProcessEnvironment::systemEnvironment();
        launcherEnvironment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        // The launcher puts the bus's socket in its runtime folder, named after the X display:
        // without one (Wayland) every road desktop of the session would take the same name, and
        // the last one started would take the others' clients.
        const auto runtime = scratch_.path() / "accessibility-runtime";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        launcherEnvironment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                                   QString::fromStdString(runtime.string()));
        helpers.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"),
                      {QStringLiteral("--launch-immediately")}, launcherEnvironment,
                      true);  // with the bus and the registry it starts
        if (!testsupport::waitUntil([] {
                return accessibilityBus({"org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus.NameHasOwner",
                                         "string:org.a11y.Bus"})
                           .find("boolean true") != std::string::npos;
            })) {
            return "at-spi-bus-launcher did not start";
        }
        if (accessibilityBus({"org.a11y.Bus", "/org/a11y/bus",
                              "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                              "string:IsEnabled", "variant:boolean:true"})
                .empty()) {
            return "accessibility could not be switched on";
        }
        // On Wayland the program posts through the compositor's virtual keyboard only when no
        // desktop portal answers on its bus (there is no /dev/uinput here either).
        if (kind_ == DesktopKind::wayland) {
            for (const char* list : {"ListNames", "ListActivatableNames"}) {
                if (accessibilityBus({"org.freedesktop.DBus", "/org/freedesktop/DBus",
                                      std::string("org.freedesktop.DBus.") + list})
                        .find("\"org.freedesktop.portal.Desktop\"") != std::string::npos) {
                    return "a desktop portal answers on the road's bus";
                }
            }
        }
        if (kind_ == DesktopKind::x11) {
            QStringList arguments{QStringLiteral("--sm-disable")};
            if (screen_.panel > 0) {
                arguments << QStringLiteral("--config-file")
                          << QString::fromStdString(openboxConfiguration().string());
            }
            helpers.start(QStringLiteral("/usr/bin/openbox"), arguments);
            if (!testing::waitForWindowManager({}, std::chrono::seconds(20))) {
                return "openbox did not take the display";
            }
        }
        auto windowEnvironment = QProcessEnvironment::systemEnvironment();
        windowEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), qtPlatform());
        windowEnvironment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"),
                                 QStringLiteral("1"));
        window = &helpers.start(QStringLiteral(FARVOX_ROAD_WINDOW), {}, windowEnvironment);
        // A Qt window with accessibility on can take long to come up on a busy machine.
        if (window->waitForLine("focus: field", std::chrono::seconds(60)).empty()) {
            return "the test window never had focus: " + window->standardError();
        }
        startDictation(dictationAtKeyDown);
        if (dictation->waitForLine("ready").empty()) {
            return "the dictation tool never heard the monitor: " + dictation->standardError();
        }
        return {};
    }

    // As a user's click does (X11: asked as a pager asks); whether there was such a window.
    bool activateWindowOf(std::int64_t pid) {
        if (sway_) {
            sway_->command("[pid=" + std::to_string(pid) + "] focus");
            return true;
        }
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        bool asked = false;
        if (xcb_connection_has_error(connection) == 0) {
            const auto atom = [&](const char* name) {
                auto* reply = xcb_intern_atom_reply(
                    connection,
                    xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)),
                                    name),
                    nullptr);
                const xcb_atom_t found =
                    reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
                std::free(reply);
                return found;
            };
            const xcb_window_t root =
                xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
            const xcb_atom_t clients = atom("_NET_CLIENT_LIST");
            const xcb_atom_t processOf = atom("_NET_WM_PID");
            const xcb_atom_t active = atom("_NET_ACTIVE_WINDOW");
            auto* list = xcb_get_property_reply(
                connection,
                xcb_get_property(connection, 0, root, clients, XCB_ATOM_WINDOW, 0, 1024), nullptr);
            if (list != nullptr) {
                const auto* windows =
                    static_cast<const xcb_window_t*>(xcb_get_property_value(list));
                const int count =
                    xcb_get_property_value_length(list) / static_cast<int>(sizeof(xcb_window_t));
                for (int i = 0; i < count && !asked; ++i) {
                    auto* owner =
                        xcb_get_property_reply(connection,
                                               xcb_get_property(connection, 0, windows[i],
                                                                processOf, XCB_ATOM_CARDINAL, 0, 1),
                                               nullptr);
                    if (owner != nullptr && xcb_get_property_value_length(owner) == 4 &&
                        *static_cast<const std::uint32_t*>(xcb_get_property_value(owner)) ==
                            static_cast<std::uint32_t>(pid)) {
                        xcb_client_message_event_t message{};
                        message.response_type = XCB_CLIENT_MESSAGE;
                        message.format = 32;
                        message.window = windows[i];
                        message.type = active;
                        message.data.data32[0] = 2;  // as a pager asks
                        message.data.data32[1] = XCB_CURRENT_TIME;
                        xcb_send_event(connection, 0, root,
                                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                                           XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                       reinterpret_cast<const char*>(&message));
                        xcb_flush(connection);
                        asked = true;
                    }
                    std::free(owner);
                }
                std::free(list);
            }
        }
        xcb_disconnect(connection);
        return asked;
    }

    // Puts the test window out of sight, as a user moves a window aside: sway floats it over
    // the program's window on a small screen (X11 stacks the program's window above it).
    void putTestWindowAside() {
        if (sway_) {
            sway_->command("[pid=" + std::to_string(window->pid()) + "] move scratchpad");
        }
    }

    // Makes the test window active again with its field focused, as a user's click does: on
    // X11 the window asks openbox, on Wayland the compositor is told (a client cannot take the
    // focus there).
    void activateWindow() {
        if (sway_) {
            sway_->command("[pid=" + std::to_string(window->pid()) + "] focus");
        }
        window->write("activate");
    }

    // Qt's platform for the desktop's clients.
    QString qtPlatform() const {
        return kind_ == DesktopKind::wayland ? QStringLiteral("wayland") : QStringLiteral("xcb");
    }

    // How long after the key went up the stand-in dictation tool types, at the soonest (a slow
    // recogniser); set before start().
    std::chrono::milliseconds dictationTypesAfter{0};
    // The fragment the stand-in dictation tool's recorder asks for; none: the tool's own.
    std::optional<std::chrono::milliseconds> dictationLatency;

    // The stand-in dictation tool; with `openAtKeyDown` it opens the monitor only when the key
    // goes down, as most tools do.
    HelperProcess& startDictation(bool openAtKeyDown = false) {
        const auto folder = scratch_ / "dictation";
        std::filesystem::create_directories(folder);
        QStringList arguments{QString::fromStdString(kVirtualSink + ".monitor"),
                              QString::fromStdString(folder.string())};
        if (dictationLatency) {
            arguments.prepend(QStringLiteral("--latency=%1").arg(dictationLatency->count()));
        }
        if (dictationTypesAfter.count() > 0) {
            arguments.prepend(QStringLiteral("--type-after=%1").arg(dictationTypesAfter.count()));
        }
        if (openAtKeyDown) {
            arguments.prepend(QStringLiteral("--open-at-key-down"));
        }
        dictation = &helpers.start(QStringLiteral(FARVOX_ROAD_DICTATION), arguments);
        return *dictation;
    }

    // Plays a 16 kHz mono WAV file into the virtual microphone's sink after 300 ms of silence.
    // The null sink starts a new stream by rendering again what it had rendered ahead, which the
    // monitor already passed on as silence: the stream's first moments (up to the monitor's
    // latency) never reach a recorder. The lead of silence takes that loss.
    bool playIntoSink(const std::filesystem::path& wav) {
        const auto led = wav.parent_path() / (wav.stem().string() + "-led.wav");
        core::ProcessRequest lead;
        lead.executable = "/usr/bin/sox";
        lead.arguments = {wav.string(), led.string(), "pad", "0.3", "0"};
        if (!core::runProcess(lead).succeeded()) {
            return false;
        }
        auto request = pulse.request("/usr/bin/paplay", {"--device=" + kVirtualSink, led.string()});
        return core::runProcess(request).succeeded();
    }

    // Saves the screen as it is now to `file` (X11: the root window; Wayland: the compositor's
    // own copy, as a headless sway offers no client a copy of its screen).
    void savePicture(const std::filesystem::path& file) {
        if (kind_ != DesktopKind::x11) {
            // The road's sway is on WAYLAND_DISPLAY.
            core::ProcessRequest grim;
            grim.executable = "/usr/bin/grim";
            grim.arguments = {file.string()};
            grim.timeout = core::seconds(10);
            if (std::filesystem::exists(grim.executable)) {
                core::runProcess(grim);
            }
            return;
        }
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection) == 0) {
            const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
            auto* reply = xcb_get_image_reply(
                connection,
                xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                              screen->width_in_pixels, screen->height_in_pixels, ~0u),
                nullptr);
            if (reply != nullptr) {
                const QImage image(xcb_get_image_data(reply), screen->width_in_pixels,
                                   screen->height_in_pixels, QImage::Format_RGB32);
                image.save(QString::fromStdString(file.string()));
                std::free(reply);
            }
        }
        xcb_disconnect(connection);
    }

    const std::filesystem::path& folder() const { return scratch_.path(); }
    const RoadScreen& screen() const { return screen_; }

    // The screen without its panel, as the desktop says; none when it does not say.
    std::optional<std::array<int, 4>> availableArea() {
        if (sway_) {
            // The workspace's rectangle: the output less the bar.
            const auto answer =
                nlohmann::json::parse(sway_->ipc({"-t", "get_workspaces"}), nullptr, false);
            if (!answer.is_array() || answer.empty()) {
                return std::nullopt;
            }
            const auto& rect = answer.front()["rect"];
            return std::array<int, 4>{rect.value("x", 0), rect.value("y", 0),
                                      rect.value("width", 0), rect.value("height", 0)};
        }
        core::ProcessRequest request;
        request.executable = "/usr/bin/xprop";
        request.arguments = {"-root", "_NET_WORKAREA"};
        const auto result = core::runProcess(request);
        std::array<int, 4> area{};
        const auto equals = result.standardOutput.find('=');
        if (!result.succeeded() || equals == std::string::npos ||
            std::sscanf(result.standardOutput.c_str() + equals + 1, " %d, %d, %d, %d", &area[0],
                        &area[1], &area[2], &area[3]) != 4) {
            return std::nullopt;
        }
        return area;
    }

    // Whether the window manager shows the desktop, as the root window's _NET_SHOWING_DESKTOP
    // says (unset: not shown); none on Wayland or when the display cannot be read.
    std::optional<bool> showingDesktop() {
        if (sway_) {
            return std::nullopt;
        }
        core::ProcessRequest request;
        request.executable = "/usr/bin/xprop";
        request.arguments = {"-root", "_NET_SHOWING_DESKTOP"};
        const auto result = core::runProcess(request);
        if (!result.succeeded()) {
            return std::nullopt;
        }
        return result.standardOutput.find("= 1") != std::string::npos;
    }

    // Where the compositor placed the window of process `pid` (x, y, width, height of its
    // content); none on X11 or when it has no such window.
    std::optional<std::array<int, 4>> windowPlace(std::int64_t pid) {
        if (!sway_) {
            return std::nullopt;
        }
        const auto tree = nlohmann::json::parse(sway_->ipc({"-t", "get_tree"}), nullptr, false);
        std::optional<std::array<int, 4>> found;
        std::function<void(const nlohmann::json&)> visit = [&](const nlohmann::json& node) {
            if (found || !node.is_object()) {
                return;
            }
            if (node.value("pid", std::int64_t(-1)) == pid && node.contains("rect") &&
                node.contains("window_rect") && node.value("visible", false)) {
                // The container's place, and the content's inside it (below the title bar).
                const auto& rect = node["rect"];
                const auto& content = node["window_rect"];
                found = std::array<int, 4>{rect.value("x", 0) + content.value("x", 0),
                                           rect.value("y", 0) + content.value("y", 0),
                                           content.value("width", 0), content.value("height", 0)};
                return;
            }
            for (const char* children : {"nodes", "floating_nodes"}) {
                if (node.contains(children)) {
                    for (const auto& child : node[children]) {
                        visit(child);
                    }
                }
            }
        };
        visit(tree);
        return found;
    }

    std::vector<RoadWindow> windowsOf(std::int64_t pid) {
        if (!sway_) {
            return x11WindowsOf(pid);
        }
        std::vector<RoadWindow> found;
        const auto tree = nlohmann::json::parse(sway_->ipc({"-t", "get_tree"}), nullptr, false);
        std::function<void(const nlohmann::json&, bool)> visit = [&](const nlohmann::json& node,
                                                                     bool floating) {
            if (!node.is_object()) {
                return;
            }
            if (node.value("pid", std::int64_t(-1)) == pid && node.value("visible", false) &&
                node.contains("rect")) {
                const auto& rect = node["rect"];
                found.push_back({node.value("name", ""),
                                 {rect.value("x", 0), rect.value("y", 0), rect.value("width", 0),
                                  rect.value("height", 0)},
                                 floating});
            }
            for (const auto& [children, floats] :
                 {std::pair{"nodes", false}, std::pair{"floating_nodes", true}}) {
                if (node.contains(children)) {
                    for (const auto& child : node[children]) {
                        visit(child, floats);
                    }
                }
            }
        };
        visit(tree, false);
        return found;
    }

    // What is wrong while a question shows over the main window (titled `mainTitle`), or empty:
    // it must be a transient dialog of it (X11: WM_TRANSIENT_FOR), which sway floats so the tiles
    // stay, and both frames must lie inside the available area.
    std::string checkDialogOver(std::int64_t pid, const std::string& mainTitle) {
        const auto area = availableArea();
        if (!area) {
            return "the desktop does not say where windows may go";
        }
        std::optional<RoadWindow> main;
        std::optional<RoadWindow> dialog;
        const auto describe = [&] {
            std::string text;
            for (const auto& window : windowsOf(pid)) {
                text += "\n  \"" + window.title + "\" " + std::to_string(window.frame[0]) + "," +
                        std::to_string(window.frame[1]) + " " + std::to_string(window.frame[2]) +
                        "x" + std::to_string(window.frame[3]) +
                        (window.floating ? " floating" : "") +
                        (window.transientFor != 0 ? " transient" : "");
            }
            return text;
        };
        testsupport::waitUntil([&] {
            main.reset();
            dialog.reset();
            for (const auto& window : windowsOf(pid)) {
                (window.title == mainTitle ? main : dialog) = window;
            }
            return main && dialog && dialog->frame[2] > 0;
        });
        if (!main || !dialog) {
            return "no main window and dialog:" + describe();
        }
        if (sway_ && (!dialog->floating || main->floating)) {
            return "the dialog does not float over the main window:" + describe();
        }
        if (!sway_ && dialog->transientFor != main->id) {
            return "the dialog is no transient dialog of the main window:" + describe();
        }
        if (!liesInside(main->frame, *area) || !liesInside(dialog->frame, *area)) {
            return "a window lies outside the available area:" + describe();
        }
        return {};
    }

  private:
    // openbox's own configuration with a margin along the top as tall as the panel.
    std::filesystem::path openboxConfiguration() {
        std::ifstream in("/etc/xdg/openbox/rc.xml");
        std::ostringstream text;
        text << in.rdbuf();
        std::string configuration = text.str();
        const auto margins = configuration.find("<margins>");
        const auto top = configuration.find("<top>0</top>", margins);
        if (margins != std::string::npos && top != std::string::npos) {
            configuration.replace(top, 12, "<top>" + std::to_string(screen_.panel) + "</top>");
        }
        const auto path = scratch_ / "openbox-rc.xml";
        std::ofstream(path) << configuration;
        return path;
    }

    // sway's lines for a screen other than the default. The test window floats, so the program's
    // window has the workspace to itself as on a user's desktop.
    std::string swayConfiguration(const std::filesystem::path& keys) const {
        if (screen_.panel == 0 && !screen_.dictationKeyBinding) {
            return {};
        }
        std::string lines = "output HEADLESS-1 resolution " + std::to_string(screen_.width) + "x" +
                            std::to_string(screen_.height) + "\n";
        lines += "for_window [app_id=\"farvox_road_window\"] floating enable\n";
        if (screen_.panel > 0) {
            lines += "bar {\n  position top\n  height " + std::to_string(screen_.panel) + "\n}\n";
        }
        if (screen_.dictationKeyBinding) {
            const auto code = std::to_string(kDictationKeyEvdev + kXKeycodeOffset);
            const auto report = [&](const char* state) {
                return std::string("exec echo ") + state + " " +
                       std::to_string(kDictationKeyEvdev) + " 0 > " + keys.string() + "\n";
            };
            lines += "bindcode --no-repeat " + code + " " + report("down");
            lines += "bindcode --release " + code + " " + report("up");
        }
        return lines;
    }

    // Xvfb, or sway for a Wayland session, with this process and its helpers moved onto it.
    // On Wayland the test window reports its keys into a FIFO, where the dictation tool hears
    // them (FARVOX_ROAD_KEYS names it for both); what went wrong, or empty.
    std::string startDisplay() {
        if (kind_ == DesktopKind::wayland) {
            const auto keys = scratch_ / "keys";
            if (::mkfifo(keys.c_str(), 0600) != 0) {
                return "no FIFO for the window's keys";
            }
            if (screen_.dictationKeyBinding) {
                // sway may run as another user (it refuses root): its bindings write there too.
                ::chmod(scratch_.path().c_str(), 0711);
                ::chmod(keys.c_str(), 0666);
            }
            sway_.emplace(swayConfiguration(keys));
            if (!sway_->error().empty()) {
                return sway_->error();
            }
            ::unsetenv("DISPLAY");
            ::setenv("WAYLAND_DISPLAY", sway_->display().c_str(), 1);
            ::setenv("XDG_SESSION_TYPE", "wayland", 1);
            ::setenv("FARVOX_ROAD_KEYS", keys.c_str(), 1);
            return {};
        }
        // Xvfb picks a free display and names it on its standard output once it accepts clients.
        auto& xvfb = helpers.start(
            QStringLiteral("/usr/bin/Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
             QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(screen_.width).arg(screen_.height),
             QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
        const std::string display = xvfb.waitForLine("");
        if (display.empty()) {
            return "Xvfb did not start: " + xvfb.standardError();
        }
        // It names the display before it takes connections; with -noreset it does not start
        // over whenever its last client leaves (a check's connection, before openbox's).
        if (!testsupport::waitUntil([&] { return testing::acceptsConnections(":" + display); })) {
            return "Xvfb takes no connections: " + xvfb.standardError();
        }
        ::setenv("DISPLAY", (":" + display).c_str(), 1);
        // Nothing of a Wayland session around it (the developer's own, or an earlier road's).
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("FARVOX_ROAD_KEYS");
        ::setenv("XDG_SESSION_TYPE", "x11", 1);
        return {};
    }

    // A method call on the session bus (destination, path, method, arguments); its reply, or
    // empty when it failed.
    static std::string accessibilityBus(const std::vector<std::string>& call) {
        core::ProcessRequest request;
        request.executable = "/usr/bin/dbus-send";
        request.arguments = {"--session", "--print-reply", "--dest=" + call[0]};
        request.arguments.insert(request.arguments.end(), call.begin() + 1, call.end());
        const auto result = core::runProcess(request);
        return result.succeeded() ? result.standardOutput + " " : std::string();
    }

    DesktopKind kind_;
    RoadScreen screen_;
    testsupport::ScratchFolder scratch_;  // declared first: removed after every helper ended
    std::optional<testing::WaylandTestDesktop> sway_;  // the compositor outlives its clients

  public:
    testsupport::PulseTestServer pulse;
    HelperSet helpers;
    HelperProcess* window = nullptr;
    HelperProcess* dictation = nullptr;
};

}  // namespace farvox::road
