#pragma once

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace farvox::testsupport {

// The resident memory of process `pid` (this one by default), in KiB; 0 when it cannot be read.
inline std::size_t residentKiB(std::int64_t pid = ::getpid()) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            return std::stoul(line.substr(6));
        }
    }
    return 0;
}

inline double residentMiB(std::int64_t pid = ::getpid()) {
    return static_cast<double>(residentKiB(pid)) / 1024.0;
}

}  // namespace farvox::testsupport
