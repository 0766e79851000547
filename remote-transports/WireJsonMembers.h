#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/core/JsonFwd.h"
#include "remote-transports/RemoteTransport.h"

// The optional members the watch and web messages share, as both write and read them: an absent
// or null member is none; a member present with the wrong type makes the message invalid (the
// readers answer false).
namespace farvox::transports::wire {

template <typename T>
void put(core::Json& json, const char* key, const std::optional<T>& value) {
    if (value) {
        json[key] = *value;
    }
}

inline void putButtonTitles(core::Json& json, const std::optional<ButtonTitles>& titles) {
    if (!titles) {
        return;
    }
    json["buttonTitles"] = core::Json::object();
    for (const auto& [button, title] : *titles) {
        json["buttonTitles"][button] = title;
    }
}

inline bool readString(const core::Json& json, const char* key, std::optional<std::string>& out) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) {
        return true;
    }
    if (!it->is_string()) {
        return false;
    }
    out = it->get<std::string>();
    return true;
}

// "buttonTitles": an object of strings.
inline bool readButtonTitles(const core::Json& json, std::optional<ButtonTitles>& out) {
    const auto it = json.find("buttonTitles");
    if (it == json.end() || it->is_null()) {
        return true;
    }
    if (!it->is_object()) {
        return false;
    }
    ButtonTitles titles;
    for (const auto& [button, title] : it->items()) {
        if (!title.is_string()) {
            return false;
        }
        titles[button] = title.get<std::string>();
    }
    out = std::move(titles);
    return true;
}

// "capabilities": an array of strings.
inline bool readCapabilities(const core::Json& json, std::optional<std::vector<std::string>>& out) {
    const auto it = json.find("capabilities");
    if (it == json.end() || it->is_null()) {
        return true;
    }
    if (!it->is_array()) {
        return false;
    }
    std::vector<std::string> capabilities;
    for (const auto& entry : *it) {
        if (!entry.is_string()) {
            return false;
        }
        capabilities.push_back(entry.get<std::string>());
    }
    out = std::move(capabilities);
    return true;
}

}  // namespace farvox::transports::wire
