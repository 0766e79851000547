#pragma once

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "ParlivoMacroFarvox/MacroVocabulary.h"
#include "macro-platform/MacroModel.h"
#include "platform/core/JsonFwd.h"
#include "platform/core/Uuid.h"

// Button profiles: named sets of bindings from a button and a press kind to an action, owned by
// one remote or by the global set, with one selection per remote (manual choice or automatic by
// the frontmost application) and per-application rules. Plain values and their stored form.
namespace farvox::macrofarvox {

enum class FarvoxButtonProfileMode { manual, automatic };
enum class FarvoxButtonProfileSource { local, preset };

// A reading failure anywhere in a stored button-profile value; the whole document fails.
class ButtonProfileDecodingError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct FarvoxButtonBindingKey {
    FarvoxMacroButton button = FarvoxMacroButton::power;
    FarvoxMacroTrigger trigger = FarvoxMacroTrigger::singleClick;
    friend bool operator==(const FarvoxButtonBindingKey&, const FarvoxButtonBindingKey&) = default;
    friend auto operator<=>(const FarvoxButtonBindingKey&, const FarvoxButtonBindingKey&) = default;
};

// An action the host application offers and performs itself; the payload is the host's own.
struct FarvoxHostActionReference {
    std::string id;
    std::string displayName;
    std::string payload;  // bytes
    friend bool operator==(const FarvoxHostActionReference&,
                           const FarvoxHostActionReference&) = default;
};

// Posts the recorded keyboard shortcut whose id is profileKey.
struct FarvoxShortcutBinding {
    std::string profileKey;
    friend bool operator==(const FarvoxShortcutBinding&, const FarvoxShortcutBinding&) = default;
};

// What a binding does: run a macro version, ask the host, or post a recorded shortcut.
struct FarvoxButtonProfileBinding {
    std::variant<macro::MacroReference, FarvoxHostActionReference, FarvoxShortcutBinding> value;

    static FarvoxButtonProfileBinding macro(macro::MacroReference reference) {
        return {std::move(reference)};
    }
    static FarvoxButtonProfileBinding host(FarvoxHostActionReference reference) {
        return {std::move(reference)};
    }
    static FarvoxButtonProfileBinding shortcut(std::string profileKey) {
        return {FarvoxShortcutBinding{std::move(profileKey)}};
    }
    const macro::MacroReference* macroReference() const {
        return std::get_if<macro::MacroReference>(&value);
    }
    friend bool operator==(const FarvoxButtonProfileBinding&,
                           const FarvoxButtonProfileBinding&) = default;
};

using FarvoxButtonBindings = std::map<FarvoxButtonBindingKey, FarvoxButtonProfileBinding>;

struct FarvoxButtonProfile {
    core::Uuid id;
    std::optional<core::Uuid> remoteProfileID;
    std::string name;
    bool usesGeneratedDefaultName = false;
    FarvoxButtonBindings bindings;
    FarvoxButtonProfileSource source = FarvoxButtonProfileSource::local;
    std::optional<std::string> derivedFromPresetID;
    friend bool operator==(const FarvoxButtonProfile&, const FarvoxButtonProfile&) = default;

    // The checked way to build a profile: the name is cut to 20 user-perceived characters (no
    // trimming) and the tv button's bindings are dropped. The fields themselves take any value.
    static FarvoxButtonProfile make(core::Uuid id, std::optional<core::Uuid> remoteProfileID,
                                    std::string_view name, bool usesGeneratedDefaultName,
                                    FarvoxButtonBindings bindings, FarvoxButtonProfileSource source,
                                    std::optional<std::string> derivedFromPresetID = {});
    // The bindings without every entry of the tv button.
    static FarvoxButtonBindings sanitizedBindings(FarvoxButtonBindings bindings);
};

struct FarvoxButtonProfileSelection {
    std::optional<core::Uuid> remoteProfileID;
    FarvoxButtonProfileMode mode = FarvoxButtonProfileMode::manual;
    core::Uuid manualProfileID;
    core::Uuid defaultProfileID;
    friend bool operator==(const FarvoxButtonProfileSelection&,
                           const FarvoxButtonProfileSelection&) = default;
};

struct FarvoxApplicationProfileRule {
    core::Uuid id;
    std::optional<core::Uuid> remoteProfileID;
    std::string bundleIdentifier;
    core::Uuid buttonProfileID;
    bool enabled = true;
    friend bool operator==(const FarvoxApplicationProfileRule&,
                           const FarvoxApplicationProfileRule&) = default;

    // The checked way to build a rule: the bundle identifier loses its surrounding white space
    // and line breaks.
    static FarvoxApplicationProfileRule make(core::Uuid id,
                                             std::optional<core::Uuid> remoteProfileID,
                                             std::string_view bundleIdentifier,
                                             core::Uuid buttonProfileID, bool enabled);
};

// The host's catalogue of actions as the binding editor lists it; never stored.
struct FarvoxHostActionDescriptor {
    FarvoxHostActionReference reference;
    std::optional<std::string> detail;
    std::string systemImage;
    bool isAvailable = true;
    const std::string& id() const { return reference.id; }
    friend bool operator==(const FarvoxHostActionDescriptor&,
                           const FarvoxHostActionDescriptor&) = default;
};

struct FarvoxHostActionSection {
    std::string id;
    std::string title;
    std::vector<FarvoxHostActionDescriptor> actions;
    friend bool operator==(const FarvoxHostActionSection&,
                           const FarvoxHostActionSection&) = default;
};

// The profile editor's working copy of one profile; never stored.
struct FarvoxButtonProfileDraft {
    core::Uuid id;
    std::optional<core::Uuid> remoteProfileID;
    std::string name;
    bool usesGeneratedDefaultName = false;
    FarvoxButtonBindings bindings;
    FarvoxButtonProfileSource source = FarvoxButtonProfileSource::local;
    std::optional<std::string> derivedFromPresetID;
    FarvoxButtonProfileMode mode = FarvoxButtonProfileMode::manual;
    std::set<std::string> applicationBundleIdentifiers;
    bool activateAfterSave = false;
    friend bool operator==(const FarvoxButtonProfileDraft&,
                           const FarvoxButtonProfileDraft&) = default;
};

// The stored forms. Readers throw ButtonProfileDecodingError naming the fault.
core::Json toJson(const FarvoxButtonBindingKey& key);
core::Json toJson(const FarvoxButtonProfileBinding& binding);
core::Json toJson(const FarvoxButtonProfile& profile);
core::Json toJson(const FarvoxButtonProfileSelection& selection);
core::Json toJson(const FarvoxApplicationProfileRule& rule);
FarvoxButtonBindingKey bindingKeyFromJson(const core::Json& json);
FarvoxButtonProfileBinding bindingFromJson(const core::Json& json);
FarvoxButtonProfile profileFromJson(const core::Json& json);
FarvoxButtonProfileSelection selectionFromJson(const core::Json& json);
FarvoxApplicationProfileRule ruleFromJson(const core::Json& json);

}  // namespace farvox::macrofarvox

template <>
struct farvox::core::RawValueTable<farvox::macrofarvox::FarvoxButtonProfileMode> {
    using Mode = macrofarvox::FarvoxButtonProfileMode;
    static constexpr std::array<std::pair<Mode, std::string_view>, 2> entries{{
        {Mode::manual, "manual"},
        {Mode::automatic, "automatic"},
    }};
};

template <>
struct farvox::core::RawValueTable<farvox::macrofarvox::FarvoxButtonProfileSource> {
    using Source = macrofarvox::FarvoxButtonProfileSource;
    static constexpr std::array<std::pair<Source, std::string_view>, 2> entries{{
        {Source::local, "local"},
        {Source::preset, "preset"},
    }};
};
