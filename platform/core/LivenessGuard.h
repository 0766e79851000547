#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace farvox::core {

// For callbacks that may run after their owner is gone: the owner keeps a guard as its last
// member and wraps every callback it hands out with guard.wrap(...). A wrapped callback does
// nothing once the owner has been destroyed (or revoked the guard on purpose). The check is
// thread-safe; running the wrapped call while the owner is being destroyed on another thread is
// the owner's to prevent (post such work on the owner's own queue).
class LivenessGuard {
  public:
    LivenessGuard() = default;
    ~LivenessGuard() { revoke(); }
    LivenessGuard(const LivenessGuard&) = delete;
    LivenessGuard& operator=(const LivenessGuard&) = delete;

    // A token that tells whether the owner still lives.
    class Token {
      public:
        Token() = default;
        bool alive() const {
            const auto flag = flag_.lock();
            return flag && flag->load();
        }
        explicit operator bool() const { return alive(); }

      private:
        friend class LivenessGuard;
        explicit Token(std::weak_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
        std::weak_ptr<std::atomic<bool>> flag_;
    };

    Token token() const { return Token(flag_); }

    // `callable` behind a liveness check: called only while the owner lives; the result of a
    // call that did not happen is dropped, so only callables returning void are wrapped.
    template <typename Callable>
    auto wrap(Callable callable) const {
        return [token = token(), callable = std::move(callable)](auto&&... args) mutable {
            if (token.alive()) {
                callable(std::forward<decltype(args)>(args)...);
            }
        };
    }

    // Every callback handed out so far is dead from now on; later tokens are fresh.
    void revoke() {
        flag_->store(false);
        flag_ = std::make_shared<std::atomic<bool>>(true);
    }

  private:
    std::shared_ptr<std::atomic<bool>> flag_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace farvox::core
