/*
 * Rewrites the voice and power entries in the key mapping of each service the provider returns,
 * and can undo that. `apply` reads a service's mapping, remembers its original two entries once,
 * and writes a new list built from the entries for other keys. In the neutralised mode a failure
 * leads to `rollback`, which puts back the lists read in that pass; `restore` instead puts back
 * the remembered originals. The remembered entries are keyed by registry ID and survive repeated
 * calls of `apply`, while the flags describe the latest outcome.
 */
#include "app/remote/RemoteVoiceFunctionMapper.h"

#include <algorithm>
#include <string>

namespace farvox::remote {

namespace {

// These two sources are rewritten by this code, so they are filtered out before new entries are
// added; otherwise a list could hold two entries for one key.
bool isVoiceOrPower(const HIDUsageMapping& mapping) {
    return mapping.source == kF5Usage || mapping.source == kPowerUsage;
}

std::vector<HIDUsageMapping> otherEntries(const std::vector<HIDUsageMapping>& current) {
    std::vector<HIDUsageMapping> kept;
    std::copy_if(current.begin(), current.end(), std::back_inserter(kept),
                 [](const HIDUsageMapping& m) { return !isVoiceOrPower(m); });
    return kept;
}

// With duplicate entries for a source, the first one counts.
std::optional<HIDUsageMapping> firstWithSource(const std::vector<HIDUsageMapping>& list,
                                               std::uint64_t source) {
    const auto it = std::find_if(list.begin(), list.end(),
                                 [source](const HIDUsageMapping& m) { return m.source == source; });
    return it == list.end() ? std::nullopt : std::optional(*it);
}

}  // namespace

std::vector<HIDUsageMapping> makeVoiceKeyUserKeyMapping(
    const std::vector<HIDUsageMapping>& current, std::uint64_t voiceDestination,
    const std::optional<HIDUsageMapping>& power) {
    // For example, [A -> B, F5 -> X] with fn as destination and no power entry becomes [A -> B, F5
    // -> fn].
    auto list = otherEntries(current);
    list.push_back({kF5Usage, voiceDestination});
    if (power) {
        list.push_back(*power);
    }
    return list;
}

std::vector<HIDUsageMapping> restoredUserKeyMapping(const std::optional<HIDUsageMapping>& voice,
                                                    const std::optional<HIDUsageMapping>& power,
                                                    const std::vector<HIDUsageMapping>& current) {
    // An original that is absent adds nothing, so the key ends up without an entry, as it was
    // found.
    auto list = otherEntries(current);
    if (voice) {
        list.push_back(*voice);
    }
    if (power) {
        list.push_back(*power);
    }
    return list;
}

RemoteVoiceFunctionMapper::RemoteVoiceFunctionMapper(ServiceProvider serviceProvider,
                                                     core::Logger& logger)
    : serviceProvider_(std::move(serviceProvider)), logger_(logger) {}

// Leaves the remembered originals and the matched count alone; a later `restore` still needs the
// former.
void RemoteVoiceFunctionMapper::clearFlags() {
    isApplied_ = false;
    isPowerKeySuppressed_ = false;
    isVoiceKeyNeutralized_ = false;
    powerSuppressedLocationIDs_.reset();
}

bool RemoteVoiceFunctionMapper::apply(bool suppressPowerKey, bool neutralizeVoiceKey) {
    const auto services =
        serviceProvider_ ? serviceProvider_() : std::vector<RemoteVoiceMappingService>{};
    const int matched = static_cast<int>(services.size());
    matchedServiceCount_ = matched;
    if (services.empty()) {
        clearFlags();
        logger_.log(
            "VOICE FN MAPPING applied=false neutralized=false power_suppressed=false matched=0");
        return false;
    }
    // Services per location, compared below with the successful writes. A service without a
    // location is mapped but cannot make a location count as suppressed.
    std::map<std::uint32_t, int> matchedPerLocation;
    for (const auto& service : services) {
        if (service.locationID) {
            ++matchedPerLocation[*service.locationID];
        }
    }
    const std::uint64_t voiceDestination = neutralizeVoiceKey ? kNoKeyUsage : kFnUsage;
    std::vector<Written> written;
    std::vector<std::uint64_t> recorded;
    std::map<std::uint32_t, int> writtenPerLocation;

    for (const auto& service : services) {
        // Without an ID the originals could not be remembered for `restore`, so the service is not
        // touched; in the neutralised mode that fails the whole pass.
        if (!service.registryID) {
            if (neutralizeVoiceKey) {
                rollback(matched, written, recorded);
                return false;
            }
            continue;
        }
        const std::uint64_t id = *service.registryID;
        auto current =
            service.readMappings ? service.readMappings() : std::vector<HIDUsageMapping>{};
        // Recorded at the first encounter alone: on a second `apply` the service already holds our
        // entries, and recording those would lose the originals.
        if (!originalMappings_.contains(id)) {
            OriginalMappings originals;
            originals.voice = firstWithSource(current, kF5Usage);
            originals.power = firstWithSource(current, kPowerUsage);
            // Power -> F20 is the very entry written here for suppression, so it is not taken for
            // an original; restoring then leaves Power without an entry.
            if (originals.power && originals.power->destination == kF20Usage) {
                originals.power.reset();
            }
            originalMappings_.emplace(id, originals);
            recorded.push_back(id);
        }
        // The lookup with `at` cannot miss, since the block above has just ensured an entry for
        // this ID.
        const std::optional<HIDUsageMapping> power =
            suppressPowerKey ? std::optional(HIDUsageMapping{kPowerUsage, kF20Usage})
                             : originalMappings_.at(id).power;
        const bool accepted = service.setMappings && service.setMappings(makeVoiceKeyUserKeyMapping(
                                                         current, voiceDestination, power));
        if (accepted) {
            // The pointer refers into `services`, which is const and outlives `written`. `current`
            // is moved only now, after the new list was built from it.
            written.push_back({&service, std::move(current)});
            if (service.locationID) {
                ++writtenPerLocation[*service.locationID];
            }
        } else if (neutralizeVoiceKey) {
            rollback(matched, written, recorded);
            return false;
        }
    }

    const int writtenCount = static_cast<int>(written.size());
    // With 2 of 3 services written, the normal mode counts as applied. In the neutralised mode a
    // refusal has already returned above.
    isApplied_ = neutralizeVoiceKey ? writtenCount == matched : writtenCount > 0;
    isVoiceKeyNeutralized_ = neutralizeVoiceKey && writtenCount == matched;
    std::set<std::uint32_t> fullyWritten;
    // A location with two services of which one was written stays out, because the power button
    // could still get through on the other.
    for (const auto& [location, count] : matchedPerLocation) {
        const auto it = writtenPerLocation.find(location);
        if (it != writtenPerLocation.end() && it->second == count) {
            fullyWritten.insert(location);
        }
    }
    isPowerKeySuppressed_ = suppressPowerKey && !fullyWritten.empty();
    powerSuppressedLocationIDs_ =
        isPowerKeySuppressed_ ? std::optional(std::move(fullyWritten)) : std::nullopt;
    const std::string scope =
        isPowerKeySuppressed_ ? "locations=" + std::to_string(powerSuppressedLocationIDs_->size())
                              : "none";
    logger_.log("VOICE FN MAPPING applied=" + std::string(core::logBool(isApplied_)) +
                " neutralized=" + core::logBool(isVoiceKeyNeutralized_) + " power_suppressed=" +
                core::logBool(isPowerKeySuppressed_) + " suppression_scope=" + scope +
                " matched=" + std::to_string(matched) + " applied=" + std::to_string(writtenCount));
    return isApplied_;
}

// Puts back what each service held when this pass read it, which may be the result of an earlier
// `apply` rather than the original.
void RemoteVoiceFunctionMapper::rollback(int matched, const std::vector<Written>& written,
                                         const std::vector<std::uint64_t>& recorded) {
    int restored = 0;
    std::set<std::uint64_t> refused;
    for (const Written& entry : written) {
        if (entry.service->setMappings && entry.service->setMappings(entry.before)) {
            ++restored;
        } else {
            // Dereferencing the ID is valid here: services without one never reach `written`.
            refused.insert(*entry.service->registryID);
        }
    }
    // Only IDs first recorded in this pass are forgotten. One that refused its old list still
    // holds our entries, so its originals are kept for a later `restore`.
    for (const std::uint64_t id : recorded) {
        if (!refused.contains(id)) {
            originalMappings_.erase(id);
        }
    }
    clearFlags();
    logger_.log("VOICE FN MAPPING rollback matched=" + std::to_string(matched) + " applied=" +
                std::to_string(written.size()) + " restored=" + std::to_string(restored));
}

void RemoteVoiceFunctionMapper::restore() {
    if (originalMappings_.empty()) {
        clearFlags();
        return;
    }
    int restored = 0;
    const auto services =
        serviceProvider_ ? serviceProvider_() : std::vector<RemoteVoiceMappingService>{};
    for (const auto& service : services) {
        if (!service.registryID) {
            continue;
        }
        const auto it = originalMappings_.find(*service.registryID);
        if (it == originalMappings_.end()) {
            continue;
        }
        // Read afresh, so changes made to other keys since `apply` are kept.
        const auto current =
            service.readMappings ? service.readMappings() : std::vector<HIDUsageMapping>{};
        if (service.setMappings && service.setMappings(restoredUserKeyMapping(
                                       it->second.voice, it->second.power, current))) {
            ++restored;
        }
    }
    originalMappings_.clear();
    clearFlags();
    logger_.log("VOICE FN MAPPING restored=" + std::to_string(restored));
}

}  // namespace farvox::remote
