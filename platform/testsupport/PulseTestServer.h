#pragma once

// A private sound server for one test: PulseAudio with its socket in a folder of its own, our
// virtual device (a null sink "Halvex2ch_UID" described "Halvex 2ch"), a second output
// ("speakers") and an input marked internal ("internal_mic"); or without our device; or what a
// user's scripts below the server's HOME make (XDG_CONFIG_HOME is home/xdg-config, which
// PulseAudio does not read). The test process talks to it through PULSE_SERVER.
#include <poll.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/core/ChildProcess.h"
#include "platform/core/Logger.h"

namespace farvox::testsupport {

class PulseTestServer {
  public:
    enum class Devices { testDevices, withoutOwnDevice, userConfiguration };

    // `prepareHome` runs on the server's home folder before the server starts.
    explicit PulseTestServer(
        Devices devices = Devices::testDevices,
        const std::function<void(const std::filesystem::path& home)>& prepareHome = {})
        : devices_(devices) {
        char pattern[] = "/tmp/farvox-pulse.XXXXXX";
        root_ = ::mkdtemp(pattern);
        socket_ = root_ / "pulse" / "native";
        if (prepareHome) {
            prepareHome(root_);
        }
        start();
        ::setenv("PULSE_SERVER", ("unix:" + socket_.string()).c_str(), 1);
    }

    ~PulseTestServer() {
        stop();
        ::unsetenv("PULSE_SERVER");
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    PulseTestServer(const PulseTestServer&) = delete;
    PulseTestServer& operator=(const PulseTestServer&) = delete;

    const std::string& error() const { return error_; }

    // The server's XDG_CONFIG_HOME.
    std::filesystem::path configHome() const {
        return root_ / (devices_ == Devices::userConfiguration ? "xdg-config" : ".config");
    }

    // Ends the server (as a crash would for its clients), and brings it back on the same socket
    // with the same devices.
    void kill() { stop(); }
    void restart() { start(); }

    // Runs pactl against this server; its standard output, or the failure.
    core::ProcessResult pactl(std::vector<std::string> arguments) {
        return run("/usr/bin/pactl", std::move(arguments));
    }

    // The index of the module whose arguments contain `text`.
    std::string moduleIndex(const std::string& text) {
        const auto modules = pactl({"list", "short", "modules"}).standardOutput;
        std::size_t start = 0;
        while (start < modules.size()) {
            const auto end = modules.find('\n', start);
            const auto line = modules.substr(start, end - start);
            if (line.find(text) != std::string::npos) {
                return line.substr(0, line.find('\t'));
            }
            start = end == std::string::npos ? modules.size() : end + 1;
        }
        return {};
    }

    core::ProcessRequest request(std::string executable, std::vector<std::string> arguments) const {
        core::ProcessRequest request;
        request.executable = std::move(executable);
        request.arguments = std::move(arguments);
        request.environment = std::map<std::string, std::string>{
            {"XDG_RUNTIME_DIR", root_.string()},
            {"HOME", root_.string()},
            {"XDG_CONFIG_HOME", configHome().string()},
            {"PULSE_SERVER", "unix:" + socket_.string()},
            {"PATH", "/usr/bin:/bin"},
        };
        request.timeout = core::seconds(20);
        return request;
    }

  private:
    void start() {
        error_.clear();
        std::vector<std::string> arguments{"--daemonize=yes", "--exit-idle-time=-1"};
        if (devices_ != Devices::userConfiguration) {
            arguments.insert(arguments.end(),
                             {"-n", "--load=module-native-protocol-unix auth-anonymous=1"});
            if (devices_ == Devices::testDevices) {
                arguments.push_back(
                    "--load=module-null-sink sink_name=Halvex2ch_UID "
                    "sink_properties='device.description=\"Halvex 2ch\"'");
            }
            arguments.insert(arguments.end(),
                             {"--load=module-null-sink sink_name=speakers "
                              "sink_properties=device.description=Speakers",
                              "--load=module-null-source source_name=mic_raw description=Raw",
                              "--load=module-remap-source master=mic_raw source_name=internal_mic "
                              "source_properties='device.description=\"Internal Microphone\" "
                              "device.form_factor=internal'"});
        }
        const auto started = run("/usr/bin/pulseaudio", std::move(arguments));
        if (!started.succeeded()) {
            error_ = "pulseaudio did not start: " + started.standardError;
        }
    }

    // Asks the server to end and waits until it has: it runs detached, so `pulseaudio --kill`
    // returns before the server has gone, and one still going would outlive the test, keep
    // writing into the folder being removed, or meet its successor on the socket. The process
    // is the one named in this server's own pid file.
    void stop() {
        std::ifstream pidFile(root_ / "pulse" / "pid");
        pid_t pid = 0;
        pidFile >> pid;
        const int process = pid > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1;
        run("/usr/bin/pulseaudio", {"--kill"});
        if (process < 0) {
            return;
        }
        pollfd ended{process, POLLIN, 0};
        if (::poll(&ended, 1, 10000) == 0) {
            ::syscall(SYS_pidfd_send_signal, process, SIGKILL, nullptr, 0);
            ::poll(&ended, 1, 10000);
        }
        ::close(process);
    }

    core::ProcessResult run(std::string executable, std::vector<std::string> arguments) {
        return core::runProcess(request(std::move(executable), std::move(arguments)));
    }

    Devices devices_;
    std::filesystem::path root_;
    std::filesystem::path socket_;
    std::string error_;
};

// A logger a test can wait on: it keeps every line and wakes waiters.
class WaitableLogger final : public core::Logger {
  public:
    void log(std::string_view message) noexcept override {
        const std::lock_guard lock(mutex_);
        lines_.emplace_back(message);
        changed_.notify_all();
    }

    // Waits for a line starting with `prefix`; the line, or empty after `limit`.
    std::string waitFor(const std::string& prefix,
                        std::chrono::seconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        std::string found;
        changed_.wait_for(lock, limit, [&] {
            for (const auto& line : lines_) {
                if (line.starts_with(prefix)) {
                    found = line;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    std::vector<std::string> lines() const {
        const std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// parec recording a source of the server (s16le, mono, 16 kHz, as the dictation tool would hear
// it) in the background. `connected` tells whether the server lists the recorder's stream, after
// which nothing played is missed; `finish` stops it and answers what it recorded.
class MonitorRecording {
  public:
    MonitorRecording(PulseTestServer& server, const std::string& device,
                     std::vector<std::string> extraArguments = {}) {
        std::vector<std::string> arguments{"--device=" + device, "--raw", "--format=s16le",
                                           "--rate=16000", "--channels=1"};
        arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
        auto request = server.request("/usr/bin/parec", std::move(arguments));
        request.cancellation = stop_.get_token();
        request.killGrace = core::seconds(1);
        request.outputLimit = 16 << 20;
        result_ = std::async(std::launch::async, [request] { return core::runProcess(request); });
        for (int attempt = 0; attempt < 2000 && !connected_; ++attempt) {
            connected_ = !server.pactl({"list", "short", "source-outputs"}).standardOutput.empty();
        }
    }

    bool connected() const { return connected_; }

    std::string finish() {
        stop_.request_stop();
        return result_.get().standardOutput;
    }

  private:
    std::stop_source stop_;
    std::future<core::ProcessResult> result_;
    bool connected_ = false;
};

// What a recording of the sink's monitor (s16le mono, as parec writes it) heard of a tone: the
// level and the zero crossings of the half second that starts 1,000 samples after the first loud
// sample. None when less than 12,000 samples follow that first loud one.
struct RecordedTone {
    double rms = 0;
    int crossings = 0;
};

inline std::optional<RecordedTone> measureRecordedTone(const std::string& recorded) {
    std::vector<std::int16_t> samples(recorded.size() / 2);
    std::memcpy(samples.data(), recorded.data(), samples.size() * 2);
    const auto first = std::find_if(samples.begin(), samples.end(),
                                    [](std::int16_t sample) { return std::abs(sample) > 1000; });
    if (samples.end() - first <= 12000) {
        return std::nullopt;
    }
    const std::vector<std::int16_t> window(first + 1000, first + 9000);
    double energy = 0;
    RecordedTone tone;
    for (std::size_t i = 0; i < window.size(); ++i) {
        energy += double(window[i]) * window[i];
        if (i > 0 && (window[i - 1] < 0) != (window[i] < 0)) {
            ++tone.crossings;
        }
    }
    tone.rms = std::sqrt(energy / double(window.size()));
    return tone;
}

}  // namespace farvox::testsupport
