/*
 * Gives the remote tests a voice remote to plug in, a button mapping store held in memory and a
 * key-event filter that writes down what it is asked. In the store, the queries for an action or a
 * shortcut end in one lookup by button and trigger, and the setters write to the same map, so a
 * test can bind a button either way and read it back. Profiles play no part in it.
 */
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/foundation/ButtonMappingStore.h"
#include "app/remote/HidRemoteMonitor.h"

namespace farvox::remote::testing {

// The voice remote that the tests plug in, and the HID usage of its OK button.
inline const HidDeviceProperties kRemote{std::nullopt, std::string("SER-1"), std::string("aa:bb"),
                                         7};
// Worked out from kRemote with the function under test, so the two cannot drift apart. It has to
// stay below kRemote, which must be initialised first, and the remote's properties have to be
// enough for a fingerprint because the result is read unchecked.
inline const std::string kRemoteFingerprint = *remoteDeviceFingerprint(kRemote);
inline constexpr std::uint16_t kOk = 0x28;

// Button mappings held in a map: every binding not set is disabled.
class FakeButtonMappings final : public foundation::ButtonMappingStore {
  public:
    using RemoteButton = foundation::RemoteButton;
    using ButtonTrigger = foundation::ButtonTrigger;
    using ButtonAction = foundation::ButtonAction;
    using ConfiguredButtonAction = foundation::ConfiguredButtonAction;

    // Replaces the whole binding, so a shortcut or application profile set earlier for the same
    // button and trigger is lost.
    void bind(RemoteButton button, ButtonTrigger trigger, ButtonAction action) {
        bindings_[{button, trigger}] = {action, std::nullopt, std::nullopt};
    }
    void bind(RemoteButton button, ButtonAction action) {
        bind(button, ButtonTrigger::singleClick, action);
    }

    // The profile is ignored: a binding made once is found under each profile and without one.
    ConfiguredButtonAction configuredAction(RemoteButton button, ButtonTrigger trigger,
                                            std::optional<core::Uuid>) const override {
        const auto found = bindings_.find({button, trigger});
        return found == bindings_.end() ? ConfiguredButtonAction{} : found->second;
    }
    // Gives the same binding as the primary one, since no second set is kept.
    ConfiguredButtonAction secondaryButtonBinding(RemoteButton button,
                                                  ButtonTrigger trigger) const override {
        return configuredAction(button, trigger, std::nullopt);
    }
    ButtonAction buttonAction(RemoteButton button,
                              std::optional<core::Uuid> profile) const override {
        return configuredAction(button, ButtonTrigger::singleClick, profile).action;
    }
    std::optional<foundation::CustomKeyboardShortcut> buttonShortcut(
        RemoteButton button, std::optional<core::Uuid> profile) const override {
        return configuredAction(button, ButtonTrigger::singleClick, profile).shortcut;
    }
    bool isRapidPressEnabled(RemoteButton button, std::optional<core::Uuid>) const override {
        return rapid_.contains(button);
    }
    // True when a double click or a long press has an action. A single click does not count, so a
    // button bound with the short form of bind has no multi-press actions.
    bool hasMultiPressActions(RemoteButton button,
                              std::optional<core::Uuid> profile) const override {
        return buttonActionFor(button, ButtonTrigger::doubleClick, profile) !=
                   ButtonAction::disabled ||
               buttonActionFor(button, ButtonTrigger::longPress, profile) != ButtonAction::disabled;
    }
    // Goes through bind and so clears the shortcut. A test that wants both has to set the action
    // first and the shortcut after it.
    void setButtonAction(ButtonAction action, RemoteButton button, ButtonTrigger trigger) override {
        bind(button, trigger, action);
    }
    void setButtonShortcut(std::optional<foundation::CustomKeyboardShortcut> shortcut,
                           RemoteButton button, ButtonTrigger trigger) override {
        // Changes the shortcut alone. For a binding not yet set, the index makes a default entry
        // first, whose action stays as it was for an unset one.
        bindings_[{button, trigger}].shortcut = std::move(shortcut);
    }
    void setButtonApplicationProfileID(std::optional<core::Uuid> id, RemoteButton button,
                                       ButtonTrigger trigger) override {
        bindings_[{button, trigger}].applicationProfileID = id;
    }
    void setRapidPressEnabled(bool enabled, RemoteButton button) override {
        if (enabled) {
            rapid_.insert(button);
        } else {
            rapid_.erase(button);
        }
    }
    void resetButtonMappings() override {
        bindings_.clear();
        rapid_.clear();
    }
    std::optional<foundation::CustomApplicationProfile> customApplicationProfile(
        const std::optional<core::Uuid>&) const override {
        return std::nullopt;
    }
    // Hands out a new id but stores nothing, so customApplicationProfile still finds no profile
    // for it.
    core::Uuid addCustomApplicationProfile(const foundation::CustomApplicationProfile&) override {
        return core::Uuid::random();
    }
    void updateCustomApplicationProfile(const foundation::CustomApplicationProfile&) override {}

  private:
    ButtonAction buttonActionFor(RemoteButton button, ButtonTrigger trigger,
                                 std::optional<core::Uuid> profile) const {
        return configuredAction(button, trigger, profile).action;
    }
    std::map<std::pair<RemoteButton, ButtonTrigger>, ConfiguredButtonAction> bindings_;
    std::set<RemoteButton> rapid_;
};

// Records what the monitor asks of the key-event suppressor ("down:left", "up:left").
class RecordingKeyEventFilter final : public RemoteKeyEventFilter {
  public:
    // Set to false to play a filter that cannot start: start then returns false and isRunning
    // stays false.
    bool startResult = true;
    std::vector<std::string> suppressed;

    bool start() override {
        running_ = startResult;
        return startResult;
    }
    // Leaves the recorded edges in place, so a test can still read them after the stop.
    void stop() override { running_ = false; }
    bool isRunning() const override { return running_; }
    // Notes the edge whether or not the filter is running, in the order of the calls and with
    // repeats kept.
    void suppress(foundation::RemoteButton button, foundation::RemoteEventEdge edge) override {
        suppressed.push_back(
            std::string(edge == foundation::RemoteEventEdge::down ? "down:" : "up:") +
            std::string(core::rawValue(button)));
    }

  private:
    bool running_ = false;
};

}  // namespace farvox::remote::testing
