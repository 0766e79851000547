#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/foundation/WebRelayAvailability.h"
#include "platform/core/Signal.h"
#include "remote-transports/WebRemoteProtocol.h"

namespace farvox::transports::ui {

// What the web session sheet needs of its model (the core model provides it). The state is
// announced with the new value before it is stored.
class WebRemoteSessionModel {
  public:
    virtual ~WebRemoteSessionModel() = default;
    virtual WebRemoteSessionState webRemoteState() const = 0;
    // Without a relay the web remote is unavailable; this says why.
    virtual foundation::WebRelayAvailability webRemoteRelayAvailability() const = 0;
    // Starts (or restarts) the web remote: the sheet's Retry.
    virtual void enableWebRemote() = 0;
    // Stops the web remote: the sheet's Disconnect.
    virtual void disableWebRemote() = 0;

    core::Signal<const WebRemoteSessionState&> webRemoteStateChanged;
};

// The sheet's texts: the language it formats in ("en", "zh-Hans") and the lookup of a key.
struct WebRemoteSessionLocalization {
    std::string locale;
    std::function<std::string(std::string_view key)> resolve;

    std::string text(std::string_view key) const {
        return resolve ? resolve(key) : std::string(key);
    }
    // The key's text used as a format with one text argument.
    std::string formattedText(std::string_view key, const std::string& argument) const;
};

}  // namespace farvox::transports::ui
