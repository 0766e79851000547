#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/AudioDeviceCatalog.h"

namespace farvox::fake {

// An in-memory sound server: the devices of each scope in the order a test gives them, the
// default devices by id, and the answer to setting the default input.
class FakeAudioDeviceCatalog final : public desktop::AudioDeviceCatalog {
  public:
    // desktop::AudioDeviceCatalog
    std::vector<desktop::AudioDeviceFacts> devices(desktop::AudioScope scope) override;
    std::optional<desktop::AudioDeviceFacts> defaultDevice(desktop::AudioDefaultRole role) override;
    int setDefaultInput(std::uint32_t id) override;
    desktop::AudioServerKind serverKind() override;
    std::optional<desktop::AudioServerError> loadModule(const std::string& name,
                                                        const std::string& arguments) override;

    // Script. A default is an id of the role's scope (system output and output use the output
    // scope); an id that is not listed gives the facts {id} with nothing readable, 0 gives none.
    void setDevices(desktop::AudioScope scope, std::vector<desktop::AudioDeviceFacts> devices);
    void setDefault(desktop::AudioDefaultRole role, std::uint32_t id);
    // The next calls to setDefaultInput fail with this error number (0: they succeed).
    void setDefaultInputError(int error);
    void setServerKind(desktop::AudioServerKind kind);
    // The answer to `loadModule` (it may change the devices); without one every load succeeds.
    using ModuleLoader = std::function<std::optional<desktop::AudioServerError>(
        const std::string& name, const std::string& arguments)>;
    void setModuleLoader(ModuleLoader loader);

    // Record: the ids setDefaultInput was asked for, in order.
    std::vector<std::uint32_t> defaultInputRequests() const;
    // Record: the modules asked for, as "name arguments", in order.
    std::vector<std::string> moduleLoads() const;

  private:
    mutable std::mutex mutex_;
    std::map<desktop::AudioScope, std::vector<desktop::AudioDeviceFacts>> devices_;
    std::map<desktop::AudioDefaultRole, std::uint32_t> defaults_;
    int defaultInputError_ = 0;
    std::vector<std::uint32_t> defaultInputRequests_;
    desktop::AudioServerKind serverKind_ = desktop::AudioServerKind::pulseAudio;
    ModuleLoader moduleLoader_;
    std::vector<std::string> moduleLoads_;
};

}  // namespace farvox::fake
