#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace farvox::testsupport {

// Sets an environment variable (or, given none, removes it) for the lifetime of the object, then
// puts the old value back. Children started meanwhile (a compositor, a test window) inherit it.
class EnvironmentOverride {
  public:
    EnvironmentOverride(std::string name, const std::optional<std::string>& value)
        : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) {
            previous_ = old;
        }
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    ~EnvironmentOverride() {
        if (previous_) {
            ::setenv(name_.c_str(), previous_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

  private:
    std::string name_;
    std::optional<std::string> previous_;
};

}  // namespace farvox::testsupport
