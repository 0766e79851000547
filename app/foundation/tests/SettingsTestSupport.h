/*
 * Supplies predictable identifiers and JSON access to stored values, so that settings tests can
 * compare exact results.
 */
#pragma once

#include <cstdio>
#include <memory>

#include "app/foundation/AppSettings.h"
#include "app/foundation/tests/DefaultsBackends.h"
#include "platform/core/Iso8601.h"
#include "platform/core/Json.h"
#include "platform/core/ManualScheduler.h"

namespace farvox::foundation::testing {

// "00000000-0000-4000-8000-0000000000nn".
inline core::Uuid testUuid(int n) {
    char text[40];
    // Pads with zeros to twelve decimal digits: 1001 gives 000000001001.
    std::snprintf(text, sizeof(text), "00000000-0000-4000-8000-%012d", n);
    return *core::Uuid::parse(text);
}

// Identifiers 1001, 1002, ... in the order they are asked for.
inline AppSettings::UuidGenerator sequentialUuids(int first = 1001) {
    // The counter is shared, so copies of the returned function continue one sequence.
    auto next = std::make_shared<int>(first);
    return [next] { return testUuid((*next)++); };
}

inline core::Json storedJson(const UserDefaults& defaults, std::string_view key) {
    // A missing key gives a null value, while malformed JSON throws.
    auto data = defaults.dataForKey(key);
    return data ? core::parseJsonOrThrow(*data) : core::Json();
}

inline void storeJson(UserDefaults& defaults, std::string_view key, std::string_view json) {
    defaults.setData(key, std::string(json));
}

}  // namespace farvox::foundation::testing
