#pragma once

// The helper programs a road test starts (window manager, test window, dictation tool, BlueZ
// stand-in, the application itself). Each is a HelperProcess: the test waits on its output
// lines, and the object ends it (SIGTERM, then SIGKILL) and reaps it when it goes, so a failing
// assertion leaves nothing running.
#include <signal.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace farvox::road {

class HelperProcess {
  public:
    // With `wholeGroup`, the program leads a process group of its own, and its ending ends the
    // programs it started too (those that outlive their parent).
    HelperProcess(QString program, QStringList arguments,
                  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(),
                  bool wholeGroup = false)
        : wholeGroup_(wholeGroup) {
        if (wholeGroup_) {
            process_.setChildProcessModifier([] { ::setpgid(0, 0); });
        }
        process_.setProgram(std::move(program));
        process_.setArguments(std::move(arguments));
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.setReadChannel(QProcess::StandardOutput);
        process_.start();
        process_.waitForStarted(10000);
    }

    ~HelperProcess() { stop(); }

    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    bool running() const { return process_.state() == QProcess::Running; }
    qint64 pid() const { return process_.processId(); }

    // Waits for an output line starting with `prefix` that comes after the lines already
    // consumed, and consumes everything up to it; the line, or empty after `limit`.
    std::string waitForLine(const std::string& prefix,
                            std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            readLines();
            while (consumed_ < lines_.size()) {
                const std::string& line = lines_[consumed_++];
                if (line.starts_with(prefix)) {
                    return line;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || process_.state() != QProcess::Running) {
                readLines();
                if (consumed_ < lines_.size()) {
                    continue;
                }
                return {};
            }
            process_.waitForReadyRead(static_cast<int>(left.count()));
        }
    }

    // Every output line so far, consumed or not.
    const std::vector<std::string>& lines() {
        readLines();
        return lines_;
    }

    std::string standardError() { return process_.readAllStandardError().toStdString(); }

    void write(const std::string& line) {
        process_.write(QByteArray::fromStdString(line + "\n"));
        process_.waitForBytesWritten(5000);
    }

    // Ends the program and reaps it; a program that ignores SIGTERM gets SIGKILL.
    void stop() {
        if (process_.state() == QProcess::NotRunning) {
            return;
        }
        const auto group = static_cast<pid_t>(process_.processId());
        if (wholeGroup_) {
            ::kill(-group, SIGTERM);
        }
        process_.terminate();
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
        if (wholeGroup_) {
            ::kill(-group, SIGKILL);  // whatever of the group is left; its parent reaps it
        }
    }

    QProcess& process() { return process_; }

  private:
    void readLines() {
        while (process_.canReadLine()) {
            std::string line = process_.readLine().toStdString();
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
                line.pop_back();
            }
            lines_.push_back(std::move(line));
        }
    }

    bool wholeGroup_ = false;
    QProcess process_;
    std::vector<std::string> lines_;
    std::size_t consumed_ = 0;
};

// Helpers ended in the reverse order of their start.
class HelperSet {
  public:
    ~HelperSet() {
        while (!helpers_.empty()) {
            helpers_.pop_back();
        }
    }

    HelperProcess& start(QString program, QStringList arguments,
                         QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(),
                         bool wholeGroup = false) {
        helpers_.push_back(std::make_unique<HelperProcess>(std::move(program), std::move(arguments),
                                                           std::move(environment), wholeGroup));
        return *helpers_.back();
    }

    std::vector<qint64> pids() const {
        std::vector<qint64> pids;
        for (const auto& helper : helpers_) {
            pids.push_back(helper->pid());
        }
        return pids;
    }

  private:
    std::vector<std::unique_ptr<HelperProcess>> helpers_;
};

}  // namespace farvox::road
