#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "platform/core/Logger.h"

namespace farvox::remote {

// HID usages as key mappings name them: usage page times 2^32 plus the usage.
inline constexpr std::uint64_t kF5Usage = 0x70000003E;     // the remote's voice key
inline constexpr std::uint64_t kPowerUsage = 0x700000066;  // the remote's power button
inline constexpr std::uint64_t kF20Usage = 0x70000006F;    // the power button's replacement
inline constexpr std::uint64_t kFnUsage = 0xFF00000003;    // fn: the dictation key here
inline constexpr std::uint64_t kNoKeyUsage = 0;            // neutralised

// One entry of a service's key mapping: key `source` types `destination`.
struct HIDUsageMapping {
    std::uint64_t source = 0;
    std::uint64_t destination = 0;
    friend bool operator==(const HIDUsageMapping&, const HIDUsageMapping&) = default;
};

// One place where the remote's keys are mapped (on this desktop an input-event node of it).
struct RemoteVoiceMappingService {
    // Under which its original mappings are remembered; none when it has no identity.
    std::optional<std::uint64_t> registryID;
    // The physical remote it belongs to.
    std::optional<std::uint32_t> locationID;
    // Keeps whatever the two operations need alive as long as the record.
    std::shared_ptr<void> retainedOwner;
    // The current mapping; empty when it cannot be read.
    std::function<std::vector<HIDUsageMapping>()> readMappings;
    // Replaces the mapping; true when it was taken.
    std::function<bool(const std::vector<HIDUsageMapping>&)> setMappings;
};

// The entries whose source is neither Power nor F5, in order; then F5 -> voice destination; then
// the power entry when there is one.
std::vector<HIDUsageMapping> makeVoiceKeyUserKeyMapping(
    const std::vector<HIDUsageMapping>& current, std::uint64_t voiceDestination,
    const std::optional<HIDUsageMapping>& power);
// The entries whose source is neither Power nor F5, in order; then the original voice entry and
// the original power entry, each when there is one.
std::vector<HIDUsageMapping> restoredUserKeyMapping(const std::optional<HIDUsageMapping>& voice,
                                                    const std::optional<HIDUsageMapping>& power,
                                                    const std::vector<HIDUsageMapping>& current);

// Changes what the remote's voice key and power button type, for the remote alone: the voice key
// becomes the dictation key (or no key when the application triggers dictation itself), the power
// button F20, which the suppressor expects, or whatever it typed before. The entries found before
// the first change of each service are remembered and put back by `restore`; entries for other
// keys are left alone. Main thread only.
class RemoteVoiceFunctionMapper {
  public:
    using ServiceProvider = std::function<std::vector<RemoteVoiceMappingService>()>;

    struct OriginalMappings {
        std::optional<HIDUsageMapping> voice;
        std::optional<HIDUsageMapping> power;
        friend bool operator==(const OriginalMappings&, const OriginalMappings&) = default;
    };

    RemoteVoiceFunctionMapper(ServiceProvider serviceProvider, core::Logger& logger);

    // Maps the voice key and the power button on every service found; returns isApplied(). In
    // the neutralised mode it is all or nothing: a service that cannot be written undoes the
    // services written before it.
    bool apply(bool suppressPowerKey, bool neutralizeVoiceKey);
    // Puts the remembered entries back and forgets them.
    void restore();

    void setServiceProvider(ServiceProvider provider) { serviceProvider_ = std::move(provider); }

    bool isApplied() const { return isApplied_; }
    bool isPowerKeySuppressed() const { return isPowerKeySuppressed_; }
    // The remotes whose every service got the power mapping; none unless it is suppressed.
    const std::optional<std::set<std::uint32_t>>& powerSuppressedLocationIDs() const {
        return powerSuppressedLocationIDs_;
    }
    bool isVoiceKeyNeutralized() const { return isVoiceKeyNeutralized_; }
    int matchedServiceCount() const { return matchedServiceCount_; }
    const std::map<std::uint64_t, OriginalMappings>& originalMappings() const {
        return originalMappings_;
    }

  private:
    struct Written {
        const RemoteVoiceMappingService* service;
        std::vector<HIDUsageMapping> before;
    };
    void rollback(int matched, const std::vector<Written>& written,
                  const std::vector<std::uint64_t>& recorded);
    void clearFlags();

    ServiceProvider serviceProvider_;
    core::Logger& logger_;
    std::map<std::uint64_t, OriginalMappings> originalMappings_;
    bool isApplied_ = false;
    bool isPowerKeySuppressed_ = false;
    std::optional<std::set<std::uint32_t>> powerSuppressedLocationIDs_;
    bool isVoiceKeyNeutralized_ = false;
    int matchedServiceCount_ = 0;
};

}  // namespace farvox::remote
