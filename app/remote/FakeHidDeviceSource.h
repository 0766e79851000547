#pragma once

#include <map>
#include <set>
#include <vector>

#include "app/remote/HidDeviceSource.h"
#include "platform/core/Scheduler.h"

namespace farvox::remote {

// An in-memory device source for tests: nodes with scripted properties and open answers,
// reports and removals sent by the test. Every callback is posted on the scheduler.
class FakeHidDeviceSource final : public HidDeviceSource {
  public:
    explicit FakeHidDeviceSource(core::Scheduler& scheduler) : scheduler_(scheduler) {}

    // The answer of the next open().
    HidResult openResult = kHidSuccess;

    // Adds a node (announced as matched now when open, else at the next open).
    HidDeviceID addDevice(HidDeviceProperties properties, HidResult matchResult = kHidSuccess);
    // Forgets a node and announces its removal.
    void removeDevice(HidDeviceID device);
    // The answer of openDevice for the node and mode (default: exclusive -EOPNOTSUPP, plain 0).
    void setOpenResult(HidDeviceID device, HidOpenMode mode, HidResult result);
    // Delivers a report from the node (or without a sender) while open.
    void sendReport(std::optional<HidDeviceID> sender, std::vector<std::uint8_t> bytes,
                    std::uint32_t reportID = 1, HidResult result = kHidSuccess);

    bool isOpen() const { return open_; }
    const std::set<HidDeviceID>& openDevices() const { return openDevices_; }
    // Each openDevice call in order.
    const std::vector<std::pair<HidDeviceID, HidOpenMode>>& openCalls() const { return openCalls_; }

    HidResult open(Callbacks callbacks) override;
    void close() override;
    HidResult openDevice(HidDeviceID device, HidOpenMode mode) override;
    void closeDevice(HidDeviceID device) override;
    std::optional<HidDeviceProperties> properties(HidDeviceID device) const override;

  private:
    struct Node {
        HidDeviceProperties properties;
        HidResult matchResult = kHidSuccess;
        std::map<HidOpenMode, HidResult> openResults;
    };
    void announce(HidDeviceID device);

    core::Scheduler& scheduler_;
    Callbacks callbacks_;
    bool open_ = false;
    std::uint64_t openGeneration_ = 0;
    HidDeviceID nextID_ = 1;
    std::map<HidDeviceID, Node> nodes_;
    std::set<HidDeviceID> openDevices_;
    std::vector<std::pair<HidDeviceID, HidOpenMode>> openCalls_;
};

}  // namespace farvox::remote
