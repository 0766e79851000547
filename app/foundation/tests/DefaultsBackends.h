#pragma once

#include <memory>

#include "app/foundation/FileUserDefaults.h"
#include "app/foundation/UserDefaults.h"
#include "app/foundation/tests/TestSupport.h"
#include "platform/testsupport/MemoryLogger.h"
#include "platform/testsupport/ScratchFolder.h"

namespace farvox::foundation::testing {

// The two backends of the preferences behind one face, so that one test body runs against
// both. reopen() is a restart: the file backend is read anew from its file; the memory backend
// (which lives as long as the process) stays the same object.
struct MemoryBackend {
    std::unique_ptr<UserDefaults> store = std::make_unique<MemoryUserDefaults>();
    UserDefaults& defaults() { return *store; }
    void reopen() {}
};

struct FileBackend {
    testsupport::ScratchFolder dir;
    testsupport::MemoryLogger logger;
    std::unique_ptr<UserDefaults> store = open();
    std::unique_ptr<UserDefaults> open() {
        return std::make_unique<FileUserDefaults>(dir / "config/Farvox/defaults.json", logger);
    }
    UserDefaults& defaults() { return *store; }
    void reopen() {
        store.reset();
        store = open();
    }
};

// Records every write and removal that reaches the wrapped store, for tests that must show
// that an operation writes nothing, or exactly some keys.
class RecordingDefaults final : public UserDefaults {
  public:
    explicit RecordingDefaults(UserDefaults& inner) : inner_(inner) {}
    std::optional<DefaultsValue> object(std::string_view key) const override {
        return inner_.object(key);
    }
    void setObject(std::string_view key, DefaultsValue value) override {
        writes.emplace_back(key);
        inner_.setObject(key, std::move(value));
    }
    void removeObject(std::string_view key) override {
        writes.push_back("-" + std::string(key));
        inner_.removeObject(key);
    }
    std::vector<std::string> keys() const override { return inner_.keys(); }

    // "key" for a write, "-key" for a removal, in call order.
    std::vector<std::string> writes;

  private:
    UserDefaults& inner_;
};

}  // namespace farvox::foundation::testing
