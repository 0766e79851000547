/*
 * Runs the real button mapping on fake HID device sources, so that a test can plug in one remote
 * and press its buttons. The mapping gets its sources from the rig's factory, and the rig keeps a
 * pointer to each to feed it devices and reports. A press is sent as two raw reports, after which
 * the scheduler runs until idle.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/model/tests/ModelTestSupport.h"
#include "app/remote/FakeHidDeviceSource.h"
#include "app/remote/HidButtonMapping.h"
#include "app/remote/RemoteInputReport.h"

namespace farvox::model::testing {

// The key-event filter of the monitors: runs when started, swallows nothing.
struct QuietKeyEventFilter final : remote::RemoteKeyEventFilter {
    bool running = false;
    bool start() override { return running = true; }
    void stop() override { running = false; }
    bool isRunning() const override { return running; }
    void suppress(foundation::RemoteButton, foundation::RemoteEventEdge) override {}
};

// The real button mapping over scripted HID nodes of one remote: every monitor's device source
// sees the remote once it is plugged in.
class HidRemoteRig {
  public:
    static inline const remote::HidDeviceProperties kRemote{std::nullopt, std::string("SER-1"),
                                                            std::string("aa:bb"), 200};

    HidRemoteRig(core::ManualScheduler& scheduler, core::Logger& logger,
                 foundation::AppSettings& settings, remote::RemoteVoiceFunctionMapper& mapper,
                 desktop::PermissionSource& permissions)
        : rigScheduler_(scheduler),
          mapping({
              .mainQueue = scheduler,
              .logger = logger,
              .settings = settings,
              .mapper = mapper,
              .eventFilter = filter,
              .permissions = permissions,
              .makeDeviceSource =
                  [this] {
                      auto source = std::make_unique<remote::FakeHidDeviceSource>(rigScheduler_);
                      // A source made after plugIn() gets the remote at once, so it does not
                      // matter which comes first.
                      if (plugged_) {
                          source->addDevice(kRemote);
                      }
                      // The caller owns the source. The pointer kept here does not, and is usable
                      // only as long as the source lives.
                      sources_.push_back(source.get());
                      return source;
                  },
              .makeAppSwitcher = {},
              .frontmostApplicationID = [] { return std::optional<std::string>(); },
              .requestPermission = {},
          }) {}

    static std::string fingerprint() { return *remote::remoteDeviceFingerprint(kRemote); }

    void plugIn() {
        plugged_ = true;
        for (auto* source : sources_) {
            source->addDevice(kRemote);
        }
    }
    // The remote (at the place the fixture's key remapper matches) reports the usage held, then
    // nothing held.
    void press(std::uint16_t usage) {
        for (auto* source : sources_) {
            if (source->isOpen()) {
                // The usage goes out low byte first: 0x0223 becomes 0x23, 0x02 after the leading
                // 1. Sources that are not open are passed over.
                source->sendReport(1, {1, static_cast<std::uint8_t>(usage & 0xFF),
                                       static_cast<std::uint8_t>(usage >> 8), 0, 0, 0, 0});
                source->sendReport(1, {1, 0, 0, 0, 0, 0, 0});
            }
        }
        rigScheduler_.runUntilIdle();
    }

  private:
    core::ManualScheduler& rigScheduler_;
    bool plugged_ = false;
    std::vector<remote::FakeHidDeviceSource*> sources_;

  public:
    QuietKeyEventFilter filter;
    // Declared last because it is given a reference to filter and its factory uses plugged_ and
    // sources_: they are built before it and destroyed after it.
    remote::HidButtonMapping mapping;
};

}  // namespace farvox::model::testing
