// The stand-in dictation tool of the road tests, doing what a user's own tool does: while the
// dictation key is down it records the microphone it is set to (here the virtual microphone's
// monitor), then recognises what it heard and types the text into the focused field.
//
//   farvox_road_dictation [--open-at-key-down] [--type-after=<ms>] [--latency=<ms>] <source>
//                         <scratch folder> [evdev key code, default KEY_F18]
//
// --open-at-key-down: open the microphone only at key-down, as most tools do. --type-after: type
// no sooner than that after key-up, as a slow recogniser does. --latency: the recorder's fragment
// (100 ms unless given). The last utterance stays in heard.wav in the scratch folder.
//
// On X11 the key is watched as raw XInput 2 key events on the root window, so it sees keys
// whichever window has focus, synthetic ones included, and the text is typed through XTest. A
// Wayland compositor gives keys to the focused window alone and offers no global watch, so there
// (FARVOX_ROAD_KEYS set) the tool hears the key from the focused test window, which writes its
// keys into the FIFO that the variable names, and types through a virtual keyboard of the
// compositor on $WAYLAND_DISPLAY. Recognition is pocketsphinx's en-us model limited
// to the road's phrases. It reports on standard output, one line each: "ready" once the recorder
// delivers audio (with --open-at-key-down: once it watches the key), "key down @<t>", "key up @<t>"
// (t: when the event arrived, CLOCK_MONOTONIC in microseconds), then "heard: <text>" and "typed:
// <text>", or "heard nothing". Commands on standard input, one a line: "hold" keeps the next text
// heard until "type" types it (a test can then move the focus between hearing and typing). It ends
// on SIGTERM or when its standard input closes, and takes its recorder along.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/tests/road/RoadKeyboard.h"
#include "app/shell/tests/road/RoadSpeech.h"
#include "platform/testsupport/PipedChild.h"

namespace {

using namespace farvox::road;

// 500 ms after key-up: what was played before the key went up is still on its way through the
// sound server and the recorder, longer on a loaded machine.
constexpr std::size_t kTailSamples = 8000;
constexpr long long kSamplesPerSecond = 16000;

long long monotonicMicros() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

// Where the recorder's stream stands in time. The monitor makes samples at the server's pace
// whether anything plays or not, but on a busy machine they arrive late, by far more than the
// tail: the start is taken as early as the arrivals allow.
struct StreamClock {
    long long origin = 0;  // µs, CLOCK_MONOTONIC; 0 before the first samples
    long long samples = 0;

    void restart() { *this = {}; }
    void arrived(std::size_t count, long long micros) {
        samples += static_cast<long long>(count);
        const long long start = micros - samples * 1000000 / kSamplesPerSecond;
        origin = origin == 0 ? start : std::min(origin, start);
    }
    long long samplesAt(long long micros) const {
        return origin == 0 ? 0 : (micros - origin) * kSamplesPerSecond / 1000000;
    }
};

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto ignored = ::write(signalPipe[1], &byte, 1);
}

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// parec on `source`, s16le mono 16 kHz, with its output on a pipe; it dies with us. It asks for
// fragments of `latency` milliseconds (100 as a recorder of speech does; a quick recogniser asks
// for less).
pid_t startRecorder(const std::string& source, int latency, int& output) {
    const auto started =
        farvox::testsupport::startPiped(farvox::testsupport::parecArguments(source, latency), true);
    output = started.fd;
    if (output >= 0) {
        ::fcntl(output, F_SETFL, O_NONBLOCK);
    }
    return started.pid;
}

bool selectRawKeys(xcb_connection_t* connection, std::uint8_t& opcode) {
    const auto* extension = xcb_get_extension_data(connection, &xcb_input_id);
    if (extension == nullptr || !extension->present) {
        return false;
    }
    opcode = extension->major_opcode;
    std::free(xcb_input_xi_query_version_reply(
        connection, xcb_input_xi_query_version(connection, 2, 2), nullptr));
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } mask{};
    mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    mask.head.mask_len = 1;
    mask.mask = XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    auto* error = xcb_request_check(
        connection, xcb_input_xi_select_events_checked(connection, root, 1, &mask.head));
    std::free(error);
    return error == nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    bool openAtKeyDown = false;
    long long typeAfterMicros = 0;
    int latency = 100;
    for (; argc > 1 && std::string(argv[1]).starts_with("--"); --argc, ++argv) {
        const std::string option = argv[1];
        if (option == "--open-at-key-down") {
            openAtKeyDown = true;
        } else if (option.starts_with("--type-after=")) {
            typeAfterMicros = std::atoll(option.c_str() + 13) * 1000;
        } else if (option.starts_with("--latency=")) {
            latency = std::max(1, std::atoi(option.c_str() + 10));
        }
    }
    if (argc < 3) {
        std::fputs(
            "usage: farvox_road_dictation [--open-at-key-down] [--type-after=MS] "
            "[--latency=MS] SOURCE FOLDER [KEYCODE]\n",
            stderr);
        return 2;
    }
    const std::string source = argv[1];
    const std::filesystem::path folder = argv[2];
    const int keyCode = argc > 3 ? std::atoi(argv[3]) : kDictationKeyEvdev;

    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);

    // The keys: the focused window's report on Wayland, XInput 2 on X11.
    const char* keyReport = std::getenv("FARVOX_ROAD_KEYS");
    const DesktopKind kind = keyReport != nullptr ? DesktopKind::wayland : DesktopKind::x11;
    xcb_connection_t* connection = nullptr;
    std::uint8_t opcode = 0;
    int keyInput = -1;
    if (kind == DesktopKind::wayland) {
        // Read and write, so the FIFO never reads as ended while the window has it closed.
        keyInput = ::open(keyReport, O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (keyInput < 0) {
            std::fputs("farvox_road_dictation: the key report cannot be opened\n", stderr);
            return 1;
        }
    } else {
        connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection) || !selectRawKeys(connection, opcode)) {
            std::fputs("farvox_road_dictation: no XInput 2 on the display\n", stderr);
            return 1;
        }
        keyInput = xcb_get_file_descriptor(connection);
    }
    const auto keyboard = openRoadKeyboard(kind);
    if (!keyboard->connected()) {
        std::fputs("farvox_road_dictation: no keyboard to type with\n", stderr);
        return 1;
    }
    int recorderOutput = -1;
    pid_t recorder = -1;
    StreamClock stream;
    auto openMicrophone = [&] {
        stream.restart();
        recorder = startRecorder(source, latency, recorderOutput);
        return recorder >= 0;
    };
    auto closeMicrophone = [&] {
        if (recorder >= 0) {
            ::kill(recorder, SIGTERM);
            ::waitpid(recorder, nullptr, 0);
            ::close(recorderOutput);
        }
        recorder = -1;
        recorderOutput = -1;
    };
    if (!openAtKeyDown && !openMicrophone()) {
        return 1;
    }

    bool ready = false;
    if (openAtKeyDown) {
        ready = true;
        say("ready");
    }
    bool collecting = false;
    bool keyDown = false;
    // After key-up: at least the tail's samples more, and the stream up to the tail's end
    // after the moment the key went up.
    bool ending = false;
    std::size_t tail = 0;
    long long keyUpMicros = 0;
    std::vector<std::int16_t> heard;
    std::string partial;   // an odd byte left over from the last read
    std::string commands;  // standard input not yet a whole line
    bool holding = false;
    std::string held;
    // Text recognised and waiting for its moment (--type-after), and that moment.
    std::string due;
    long long dueMicros = 0;

    auto typeText = [&](const std::string& text) {
        if (monotonicMicros() < dueMicros) {
            due = text;
            return;
        }
        say(keyboard->type(text) ? "typed: " + text : "untypable: " + text);
    };
    auto finish = [&] {
        collecting = false;
        if (openAtKeyDown) {
            closeMicrophone();
        }
        const std::string text = recognise(heard, folder);
        if (text.empty()) {
            // For the test's journal: whether anything louder than silence came at all.
            int peak = 0;
            for (const std::int16_t sample : heard) {
                peak = std::max(peak, std::abs(static_cast<int>(sample)));
            }
            std::fprintf(stderr, "farvox_road_dictation: %zu samples heard, peak %d\n",
                         heard.size(), peak);
        }
        heard.clear();
        if (text.empty()) {
            say("heard nothing");
            return;
        }
        say("heard: " + text);
        if (holding) {
            held = text;
        } else {
            typeText(text);
        }
    };
    auto command = [&](const std::string& line) {
        if (line == "hold") {
            holding = true;
        } else if (line == "type") {
            holding = false;
            if (!held.empty()) {
                typeText(held);
                held.clear();
            }
        }
    };

    // The dictation key went down or up; `micros`: when the event arrived.
    auto onKey = [&](int code, bool down, long long micros) {
        if (code != keyCode || down == keyDown) {
            return;
        }
        keyDown = down;
        say((down ? "key down @" : "key up @") + std::to_string(micros));
        if (down) {
            heard.clear();
            collecting = true;
            ending = false;
            tail = 0;
            if (openAtKeyDown && recorder < 0) {
                partial.clear();
            }
            if (openAtKeyDown && recorder < 0 && !openMicrophone()) {
                std::fputs("farvox_road_dictation: the recorder did not start\n", stderr);
            }
        } else {
            ending = true;
            tail = kTailSamples;
            keyUpMicros = micros;
            dueMicros = micros + typeAfterMicros;
        }
    };
    std::string reported;  // the key report not yet a whole line

    bool running = true;
    while (running) {
        if (connection != nullptr) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
                const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
                if ((event->response_type & 0x7f) == XCB_GE_GENERIC &&
                    generic->extension == opcode &&
                    (generic->event_type == XCB_INPUT_RAW_KEY_PRESS ||
                     generic->event_type == XCB_INPUT_RAW_KEY_RELEASE)) {
                    const auto* raw =
                        reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
                    onKey(static_cast<int>(raw->detail) - kXKeycodeOffset,
                          generic->event_type == XCB_INPUT_RAW_KEY_PRESS, monotonicMicros());
                }
                std::free(event);
            }
            if (xcb_connection_has_error(connection)) {
                break;
            }
        } else {
            char buffer[256];
            for (ssize_t count; (count = ::read(keyInput, buffer, sizeof buffer)) > 0;) {
                reported.append(buffer, static_cast<std::size_t>(count));
            }
            for (auto end = reported.find('\n'); end != std::string::npos;
                 end = reported.find('\n')) {
                char state[8] = {};
                int code = 0;
                long long micros = 0;
                if (std::sscanf(reported.substr(0, end).c_str(), "%7s %d %lld", state, &code,
                                &micros) == 3) {
                    onKey(code, std::string(state) == "down", micros);
                }
                reported.erase(0, end + 1);
            }
        }
        int timeout = -1;
        if (!due.empty()) {
            const long long left = dueMicros - monotonicMicros();
            if (left <= 0) {
                typeText(std::exchange(due, {}));
                continue;
            }
            timeout = static_cast<int>((left + 999) / 1000);
        }
        pollfd fds[4] = {{keyInput, POLLIN, 0},
                         {recorderOutput, POLLIN, 0},
                         {signalPipe[0], POLLIN, 0},
                         {STDIN_FILENO, POLLIN, 0}};
        if (::poll(fds, 4, timeout) < 0 && errno != EINTR) {
            break;
        }
        if (fds[2].revents != 0 || (fds[3].revents & (POLLHUP | POLLERR)) != 0) {
            running = false;
        }
        if ((fds[3].revents & POLLIN) != 0) {
            char buffer[256];
            const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (count <= 0) {
                running = false;
            } else {
                commands.append(buffer, static_cast<std::size_t>(count));
                for (auto end = commands.find('\n'); end != std::string::npos;
                     end = commands.find('\n')) {
                    command(commands.substr(0, end));
                    commands.erase(0, end + 1);
                }
            }
        }
        if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
            char buffer[4096];
            const ssize_t count = ::read(recorderOutput, buffer, sizeof buffer);
            if (count == 0) {
                std::fputs("farvox_road_dictation: the recorder ended\n", stderr);
                break;
            }
            if (count < 0) {
                continue;
            }
            if (!ready) {
                ready = true;
                say("ready");
            }
            partial.append(buffer, static_cast<std::size_t>(count));
            const auto samples = samplesOf(partial);
            partial.erase(0, samples.size() * 2);
            const long long first = stream.samples;
            stream.arrived(samples.size(), monotonicMicros());
            if (!collecting) {
                continue;
            }
            for (std::size_t i = 0; i < samples.size(); ++i) {
                heard.push_back(samples[i]);
                if (!ending) {
                    continue;
                }
                tail -= tail > 0 ? 1 : 0;
                const long long end =
                    stream.samplesAt(keyUpMicros) + static_cast<long long>(kTailSamples);
                if (tail == 0 && first + static_cast<long long>(i) + 1 >= end) {
                    ending = false;
                    finish();
                    break;
                }
            }
        }
    }
    closeMicrophone();
    if (connection != nullptr) {
        xcb_disconnect(connection);
    } else {
        ::close(keyInput);
    }
    return 0;
}
