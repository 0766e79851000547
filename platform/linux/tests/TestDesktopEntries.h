#pragma once

// A private set of installed applications for one test process: a temporary data folder with the
// test window's desktop entry, made the only one in XDG_DATA_DIRS before GIO first reads it. GIO
// reads the folders once per process, so one test process may hold one of these only (ctest runs
// every test case in a process of its own). What this process starts through the entries
// inherits a variable that names the folder, so the test windows started through them are told
// apart from those the test opens itself and from those of other tests running at the same time.
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/tests/X11TestDesktop.h"

namespace farvox::testing {

inline constexpr const char* kTestWindowEntry = "org.farvox.TestWindow";

class TestDesktopEntries {
  public:
    // Applications started through the entries run on `display`.
    explicit TestDesktopEntries(const std::string& display) {
        QDir(dir_.path()).mkpath("applications");
        write(std::string(kTestWindowEntry) + ".desktop",
              "[Desktop Entry]\nType=Application\nName=Farvox test window\nExec=" +
                  std::string(FARVOX_TEST_WINDOW) +
                  "\nStartupWMClass=platform_linux_test_window\n");
        ::setenv("XDG_DATA_DIRS", dir_.path().toLocal8Bit().constData(), 1);
        ::setenv("XDG_DATA_HOME", (dir_.path() + "/home").toLocal8Bit().constData(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("DISPLAY", display.c_str(), 1);
        ::setenv(kTestDesktopEntriesVariable, folder().c_str(), 1);
    }
    ~TestDesktopEntries() {
        for (const auto pid : testWindowProcesses()) {
            ::kill(pid, SIGKILL);
        }
    }

    std::string folder() const { return dir_.path().toStdString(); }
    // Writes a file into applications/ of the data folder.
    void write(const std::string& name, const std::string& contents) {
        std::ofstream(folder() + "/applications/" + name) << contents;
    }

    // The test windows running that this process started through the entries.
    std::vector<std::int32_t> testWindowProcesses() const {
        const std::string marker = std::string(kTestDesktopEntriesVariable) + "=" + folder();
        std::vector<std::int32_t> found;
        const auto binary = std::filesystem::path(FARVOX_TEST_WINDOW);
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const auto name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            std::error_code error;
            if (std::filesystem::read_symlink(entry.path() / "exe", error) != binary) {
                continue;
            }
            std::ifstream environ(entry.path() / "environ");
            std::string variable;
            while (std::getline(environ, variable, '\0')) {
                if (variable == marker) {
                    found.push_back(std::stoi(name));
                    break;
                }
            }
        }
        return found;
    }

  private:
    QTemporaryDir dir_;
};

}  // namespace farvox::testing
