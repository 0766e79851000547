// Child process for the foundation's cross-process tests.
//
//   log <folder> <tag> <count> <maximumFileSize>
//       Logs "<tag> seq=<i>" for i = 0 ..< count into <folder>/runtime.log with three archives.
//       Retired archives are kept as <folder>/retired/<n> (n counts up), so a test can see every
//       line ever written. Prints "done" when every line is in the file.
//   lock <path>
//       Tries the instance lock and prints "acquired", "held" or "failed <reason>"; then keeps
//       whatever it holds until its standard input closes.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "app/foundation/AppLogger.h"
#include "app/foundation/ApplicationInstanceLock.h"

namespace fs = std::filesystem;
using farvox::foundation::AppLogger;

namespace {

int runLog(const fs::path& folder, const std::string& tag, long count, unsigned long maximum) {
    const auto retired = folder / "retired";
    fs::create_directories(retired);
    AppLogger logger(AppLogger::Options{
        .logPath = folder / "runtime.log",
        .maximumFileSize = maximum,
        .archiveCount = 3,
        // Runs under the log's lock, so counting the folder gives the next number.
        .retirementHandler =
            [retired](const fs::path& oldest) {
                long next = 0;
                for ([[maybe_unused]] const auto& entry : fs::directory_iterator(retired)) {
                    ++next;
                }
                fs::rename(oldest, retired / std::to_string(next));
            },
        .reportFailure = [](const std::string& text) { std::cerr << "failure: " << text << "\n"; },
    });
    for (long i = 0; i < count; ++i) {
        logger.log(tag + " seq=" + std::to_string(i));
    }
    logger.flush();
    std::cout << "done" << std::endl;
    return 0;
}

int runLock(const fs::path& path) {
    using Kind = farvox::foundation::ApplicationInstanceLock::AcquireResult::Kind;
    auto result = farvox::foundation::ApplicationInstanceLock::acquire(path);
    switch (result.kind) {
        case Kind::acquired:
            std::cout << "acquired" << std::endl;
            break;
        case Kind::heldByAnotherInstance:
            std::cout << "held" << std::endl;
            break;
        case Kind::lockFailed:
            std::cout << "failed " << result.reason << std::endl;
            break;
    }
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "log" && argc == 6) {
        return runLog(argv[2], argv[3], std::stol(argv[4]), std::stoul(argv[5]));
    }
    if (mode == "lock" && argc == 3) {
        return runLock(argv[2]);
    }
    std::cerr << "usage: FoundationTestHelper log <folder> <tag> <count> <maximumFileSize> | lock "
                 "<path>\n";
    return 2;
}
