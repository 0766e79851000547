#pragma once

#include <cstdlib>
#include <memory>

namespace farvox::linux_desktop {

// An XCB reply, which the caller owns and frees with free().
struct FreeXcbReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeXcbReply>;

}  // namespace farvox::linux_desktop
