#include "ParlivoMacroFarvox/FarvoxMacroController.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "ParlivoMacroFarvox/StepExecutor.h"
#include "platform/core/Text.h"

namespace farvox::macrofarvox {

namespace {

enum class PieceKind { number, notNumber, outOfRange };

struct Piece {
    PieceKind kind = PieceKind::notNumber;
    std::int64_t value = 0;
};

Piece readPiece(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        if (!digits.empty() && digits.front() == '-') {
            return {};
        }
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || end != digits.data() + digits.size()) {
        return {};
    }
    if (error == std::errc::result_out_of_range) {
        return {PieceKind::outOfRange, 0};
    }
    if (error != std::errc{}) {
        return {};
    }
    return {PieceKind::number, value};
}

std::vector<Piece> versionPieces(std::string_view version) {
    std::vector<Piece> pieces;
    std::size_t start = 0;
    while (start <= version.size()) {
        const auto dot = version.find('.', start);
        const auto piece = version.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (!piece.empty()) {
            pieces.push_back(readPiece(piece));
        }
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    return pieces;
}

}  // namespace

std::string selectionKey(const std::optional<core::Uuid>& remote) {
    return remote ? remote->toLowerString() : "global";
}

struct FarvoxMacroController::LoadResult {
    std::vector<macro::MacroDefinition> definitions;
    std::vector<macro::RecordedKeyboardShortcut> shortcuts;
    std::vector<macro::LearnedFocusProfile> focusProfiles;
    FarvoxButtonProfileDocument document;
    std::optional<MacroFailure> error;
    bool documentUnreadable = false;
};

struct FarvoxMacroController::ActiveRun {
    std::uint64_t generation = 0;
    std::stop_source stop;
};

FarvoxMacroController::FarvoxMacroController(Parts parts)
    : main_(parts.mainScheduler),
      work_(parts.workScheduler),
      shortcutsQueue_(parts.shortcutsScheduler),
      library_(std::move(parts.library)),
      profiles_(std::move(parts.profiles)),
      focusController_(std::move(parts.focusController)),
      systemShortcutsClient_(std::move(parts.systemShortcutsClient)),
      runtime_(
          std::make_unique<macro::MacroRuntime>(parts.runScheduler, std::move(parts.executor))),
      runScheduler_(parts.runScheduler),
      monitor_(parts.frontmostApplicationMonitor),
      debounce_(parts.frontmostApplicationDebounce),
      files_(std::move(parts.rootURL), std::move(parts.documentWriter)),
      unsavedDefaultProfileID_(core::Uuid::random()) {
    reload();
}

FarvoxMacroController::~FarvoxMacroController() {
    guard_.revoke();
    frontmostApplicationTask_.cancel();
    monitor_.stop();
    if (activeRun_) {
        activeRun_->stop.request_stop();
    }
    // The runtime is destroyed on its own scheduler, after what it still has to do there.
    if (&runScheduler_ != &main_) {
        runScheduler_.post(
            [runtime = std::shared_ptr<macro::MacroRuntime>(std::move(runtime_))] {});
    }
}

void FarvoxMacroController::setStatus(std::string key, std::optional<std::string> detail) {
    statusMessage_ = std::move(key);
    statusMessageDetail_ = std::move(detail);
    statusFailure_.reset();
}

void FarvoxMacroController::setFailureStatus(std::string key, MacroFailure failure) {
    setStatus(std::move(key), failure.description);
    statusFailure_ = std::move(failure);
}

// MARK: loading

void FarvoxMacroController::reload(std::function<void()> done) {
    const auto generation = ++loadGeneration_;
    const auto savesAtStart = profileSaves_;
    onWorkQueue(
        work_,
        [library = library_, profiles = profiles_, files = files_,
         defaultID = unsavedDefaultProfileID_] {
            LoadResult result;
            try {
                result.definitions = library->list();
                result.shortcuts = profiles->listKeyboardShortcuts();
                result.focusProfiles = profiles->listFocusProfiles();
                try {
                    result.document = files.load(defaultID);
                } catch (...) {
                    result.documentUnreadable = true;
                    throw;
                }
            } catch (const std::exception& error) {
                result.error = MacroFailure::current(error);
            }
            return result;
        },
        [this, generation, savesAtStart, done = std::move(done)](LoadResult result) mutable {
            publishLoad(std::move(result), generation, savesAtStart, std::move(done));
        });
}

void FarvoxMacroController::publishLoad(LoadResult result, std::uint64_t loadGeneration,
                                        std::uint64_t savesAtStart, std::function<void()> done) {
    if (result.error) {
        documentUnreadable_ = documentUnreadable_ || result.documentUnreadable;
        setFailureStatus("macro.status.load_failed", std::move(*result.error));
        hasLoadedContent_ = true;
    } else {
        // The newest of each macro (the first of equal versions), ordered by name.
        std::vector<std::string> order;
        std::map<std::string, std::vector<macro::MacroDefinition>> groups;
        for (auto& definition : result.definitions) {
            auto& group = groups[definition.macroID];
            if (group.empty()) {
                order.push_back(definition.macroID);
            }
            group.push_back(std::move(definition));
        }
        std::vector<macro::MacroDefinition> newest;
        newest.reserve(order.size());
        for (const auto& id : order) {
            const auto& group = groups[id];
            const auto* chosen = &group.front();
            for (const auto& candidate : group) {
                if (compareVersions(candidate.version, chosen->version) > 0) {
                    chosen = &candidate;
                }
            }
            newest.push_back(*chosen);
        }
        std::stable_sort(newest.begin(), newest.end(), [](const auto& a, const auto& b) {
            return core::localizedStandardCompare(a.name, b.name) < 0;
        });
        for (auto& [id, group] : groups) {
            std::stable_sort(group.begin(), group.end(), [](const auto& a, const auto& b) {
                return compareVersions(a.version, b.version) < 0;
            });
        }
        macros_ = std::move(newest);
        versionsByMacroID_ = std::move(groups);
        shortcuts_ = std::move(result.shortcuts);
        focusProfiles_ = std::move(result.focusProfiles);
        documentUnreadable_ = false;
        // A newer load or a save since this load began holds newer profiles than this read.
        if (loadGeneration == loadGeneration_ && savesAtStart == profileSaves_) {
            buttonProfiles_ = std::move(result.document.profiles);
            buttonProfileSelections_ = std::move(result.document.selections);
            applicationProfileRules_ = std::move(result.document.applicationRules);
        }
        reconcileActiveButtonProfiles();
        hasLoadedContent_ = true;
        updateFrontmostApplicationMonitoring();
    }
    notifyChanged();
    if (accessEnabled_) {
        refreshSystemShortcuts(false, std::move(done));
    } else if (done) {
        done();
    }
}

void FarvoxMacroController::setAccessEnabled(bool enabled) {
    if (enabled) {
        accessEnabled_ = true;
        refreshSystemShortcuts(false);
        updateFrontmostApplicationMonitoring();
        return;
    }
    accessEnabled_ = false;
    monitor_.stop();
    frontmostApplicationTask_.cancel();
    ++executionGeneration_;
    // The cancelled run is kept until it has wound down, so that no later run overlaps it.
    if (activeRun_) {
        activeRun_->stop.request_stop();
    }
    pendingRun_.reset();
    isRunning_ = false;
    setStatus("");
    testingSystemShortcutIdentifier_.reset();
    notifyChanged();
}

void FarvoxMacroController::refreshSystemShortcuts(bool showStatus, std::function<void()> done) {
    if (!accessEnabled_ || isRefreshingSystemShortcuts_) {
        if (done) {
            done();
        }
        return;
    }
    isRefreshingSystemShortcuts_ = true;
    notifyChanged();
    onWorkQueue(
        shortcutsQueue_,
        [client = systemShortcutsClient_]() -> std::optional<std::vector<macro::MacOSShortcut>> {
            if (!client->isAvailable()) {
                return std::nullopt;
            }
            try {
                return client->listShortcuts();
            } catch (...) {
                return std::nullopt;
            }
        },
        [this, showStatus, done = std::move(done)](auto list) {
            isRefreshingSystemShortcuts_ = false;
            if (list) {
                systemShortcuts_ = std::move(*list);
                if (showStatus) {
                    setStatus("macro.status.system_shortcuts_refreshed");
                }
            } else if (showStatus) {
                setStatus("macro.status.system_shortcuts_refresh_failed");
            }
            notifyChanged();
            if (done) {
                done();
            }
        });
}

void FarvoxMacroController::noteButtonInteraction(FarvoxMacroButton button) {
    main_.post(guard_.wrap([this, button] {
        lastInteractedButton_ = button;
        notifyChanged();
        buttonInteractionNoted.notify(button);
    }));
}

// MARK: active profile

std::optional<FarvoxButtonProfileSelection> FarvoxMacroController::buttonProfileSelection(
    const std::optional<core::Uuid>& remote) const {
    for (const auto& selection : buttonProfileSelections_) {
        if (selection.remoteProfileID == remote) {
            return selection;
        }
    }
    for (const auto& selection : buttonProfileSelections_) {
        if (!selection.remoteProfileID) {
            return selection;
        }
    }
    return std::nullopt;
}

std::optional<core::Uuid> FarvoxMacroController::activeButtonProfileID(
    const std::optional<core::Uuid>& remote) {
    const auto key = selectionKey(remote);
    if (const auto cached = activeButtonProfileIDs_.find(key);
        cached != activeButtonProfileIDs_.end() && findProfile(cached->second)) {
        return cached->second;
    }
    const auto selection = buttonProfileSelection(remote);
    if (!selection) {
        return std::nullopt;
    }
    const auto candidate = selection->mode == FarvoxButtonProfileMode::manual
                               ? selection->manualProfileID
                               : selection->defaultProfileID;
    if (selection->remoteProfileID == remote) {
        activeButtonProfileIDs_[key] = candidate;
    }
    return candidate;
}

void FarvoxMacroController::refreshActiveButtonProfile(
    std::size_t selectionIndex, const std::optional<std::string>& frontmostBundleIdentifier) {
    if (selectionIndex >= buttonProfileSelections_.size()) {
        return;
    }
    const auto& selection = buttonProfileSelections_[selectionIndex];
    const auto key = selectionKey(selection.remoteProfileID);
    if (selection.mode == FarvoxButtonProfileMode::manual) {
        activeButtonProfileIDs_[key] = selection.manualProfileID;
        return;
    }
    const auto& identifier =
        frontmostBundleIdentifier ? frontmostBundleIdentifier : frontmostBundleIdentifier_;
    if (!identifier || identifier->empty()) {
        activeButtonProfileIDs_.try_emplace(key, selection.defaultProfileID);
        return;
    }
    if (*identifier == kOwnBundleIdentifier) {
        activeButtonProfileIDs_[key] = selection.defaultProfileID;
        return;
    }
    for (const auto& rule : applicationProfileRules_) {
        if (rule.remoteProfileID == selection.remoteProfileID &&
            rule.bundleIdentifier == *identifier && rule.enabled &&
            isProfileOf(rule.buttonProfileID, selection.remoteProfileID)) {
            activeButtonProfileIDs_[key] = rule.buttonProfileID;
            return;
        }
    }
    activeButtonProfileIDs_[key] = selection.defaultProfileID;
}

void FarvoxMacroController::reconcileActiveButtonProfiles() {
    std::erase_if(activeButtonProfileIDs_,
                  [&](const auto& entry) { return findProfile(entry.second) == nullptr; });
    for (std::size_t i = 0; i < buttonProfileSelections_.size(); ++i) {
        refreshActiveButtonProfile(i, std::nullopt);
    }
    rebuildBindingsFromActiveProfiles();
}

void FarvoxMacroController::rebuildBindingsFromActiveProfiles() {
    FarvoxMacroBindings table;
    for (const auto& selection : buttonProfileSelections_) {
        const auto cached = activeButtonProfileIDs_.find(selectionKey(selection.remoteProfileID));
        const auto id = cached != activeButtonProfileIDs_.end() ? cached->second
                        : selection.mode == FarvoxButtonProfileMode::manual
                            ? selection.manualProfileID
                            : selection.defaultProfileID;
        const auto* profile = findProfile(id);
        if (!profile) {
            continue;
        }
        for (const auto& [key, binding] : profile->bindings) {
            if (const auto* reference = binding.macroReference()) {
                table.insert_or_assign(
                    FarvoxMacroBindingKey{selection.remoteProfileID, key.button, key.trigger},
                    *reference);
            }
        }
    }
    bindings_ = std::move(table);
}

bool FarvoxMacroController::ensureButtonProfiles(const std::optional<core::Uuid>& remote) {
    const bool hasProfile =
        std::any_of(buttonProfiles_.begin(), buttonProfiles_.end(),
                    [&](const auto& profile) { return profile.remoteProfileID == remote; });
    if (hasProfile && ownSelectionIndex(remote)) {
        return false;
    }
    FarvoxButtonBindings bindings;
    if (remote) {
        const FarvoxButtonProfile* source = nullptr;
        if (const auto globalID = activeButtonProfileID(std::nullopt)) {
            source = findProfile(*globalID);
        }
        if (!source) {
            const auto global =
                std::find_if(buttonProfiles_.begin(), buttonProfiles_.end(),
                             [](const auto& profile) { return !profile.remoteProfileID; });
            source = global == buttonProfiles_.end() ? nullptr : &*global;
        }
        if (source) {
            bindings = source->bindings;
        }
    }
    const auto id = core::Uuid::random();
    buttonProfiles_.push_back(FarvoxButtonProfile::make(
        id, remote, "Default", true, std::move(bindings), FarvoxButtonProfileSource::local));
    buttonProfileSelections_.push_back(
        FarvoxButtonProfileSelection{remote, FarvoxButtonProfileMode::manual, id, id});
    activeButtonProfileIDs_[selectionKey(remote)] = id;
    rebuildBindingsFromActiveProfiles();
    return true;
}

void FarvoxMacroController::updateFrontmostApplicationMonitoring() {
    const bool anyAutomatic =
        std::any_of(buttonProfileSelections_.begin(), buttonProfileSelections_.end(),
                    [](const auto& s) { return s.mode == FarvoxButtonProfileMode::automatic; });
    if (accessEnabled_ && anyAutomatic) {
        applyFrontmostBundleIdentifier(monitor_.currentBundleIdentifier());
        monitor_.start(guard_.wrap([this](std::optional<std::string> bundleIdentifier) {
            frontmostApplicationDidChange(std::move(bundleIdentifier));
        }));
        return;
    }
    monitor_.stop();
    frontmostApplicationTask_.cancel();
}

void FarvoxMacroController::frontmostApplicationDidChange(
    std::optional<std::string> bundleIdentifier) {
    frontmostApplicationTask_.cancel();
    if (debounce_ <= core::Duration::zero()) {
        applyFrontmostBundleIdentifier(std::move(bundleIdentifier));
        return;
    }
    frontmostApplicationTask_ =
        core::ScheduledTask(main_, main_.postAfter(debounce_, guard_.wrap([this, bundleIdentifier] {
            applyFrontmostBundleIdentifier(bundleIdentifier);
        })));
}

void FarvoxMacroController::applyFrontmostBundleIdentifier(
    std::optional<std::string> bundleIdentifier) {
    frontmostBundleIdentifier_ = std::move(bundleIdentifier);
    const auto count = buttonProfileSelections_.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (buttonProfileSelections_[i].mode == FarvoxButtonProfileMode::automatic) {
            refreshActiveButtonProfile(i, frontmostBundleIdentifier_);
        }
    }
    rebuildBindingsFromActiveProfiles();
    notifyChanged();
}

std::optional<FarvoxButtonProfileBinding> FarvoxMacroController::boundAction(
    const core::Uuid& buttonProfileID, FarvoxMacroButton button, FarvoxMacroTrigger trigger) const {
    const auto* profile = findProfile(buttonProfileID);
    if (!profile) {
        return std::nullopt;
    }
    const auto found = profile->bindings.find(FarvoxButtonBindingKey{button, trigger});
    if (found == profile->bindings.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<FarvoxButtonProfileBinding> FarvoxMacroController::boundActionForRemote(
    const std::optional<core::Uuid>& remote, FarvoxMacroButton button, FarvoxMacroTrigger trigger) {
    const auto id = activeButtonProfileID(remote);
    return id ? boundAction(*id, button, trigger) : std::nullopt;
}

std::optional<macro::MacroDefinition> FarvoxMacroController::resolveMacro(
    const macro::MacroReference& reference) const {
    for (const auto& definition : macros_) {
        if (definition.macroID == reference.macroID && definition.version == reference.version) {
            return definition;
        }
    }
    for (const auto& definition : macros_) {
        if (definition.macroID == reference.macroID) {
            return definition;
        }
    }
    return std::nullopt;
}

std::optional<macro::MacroDefinition> FarvoxMacroController::boundMacro(
    const core::Uuid& buttonProfileID, FarvoxMacroButton button, FarvoxMacroTrigger trigger) const {
    const auto* profile = findProfile(buttonProfileID);
    if (!profile) {
        return std::nullopt;
    }
    const auto found = profile->bindings.find(FarvoxButtonBindingKey{button, trigger});
    if (found == profile->bindings.end()) {
        return std::nullopt;
    }
    const auto* reference = found->second.macroReference();
    return reference ? resolveMacro(*reference) : std::nullopt;
}

std::optional<macro::MacroDefinition> FarvoxMacroController::boundMacroForRemote(
    const std::optional<core::Uuid>& remote, FarvoxMacroButton button, FarvoxMacroTrigger trigger) {
    const auto id = activeButtonProfileID(remote);
    return id ? boundMacro(*id, button, trigger) : std::nullopt;
}

bool FarvoxMacroController::hasActiveBinding(const std::optional<core::Uuid>& remote,
                                             FarvoxMacroButton button, FarvoxMacroTrigger trigger) {
    if (!accessEnabled_) {
        return false;
    }
    const auto id = activeButtonProfileID(remote);
    if (!id) {
        return false;
    }
    const auto binding = boundAction(*id, button, trigger);
    if (!binding) {
        return false;
    }
    if (std::holds_alternative<FarvoxHostActionReference>(binding->value)) {
        return true;
    }
    if (const auto* shortcut = std::get_if<FarvoxShortcutBinding>(&binding->value)) {
        return std::any_of(shortcuts_.begin(), shortcuts_.end(), [&](const auto& recorded) {
            return recorded.id == shortcut->profileKey;
        });
    }
    return boundMacro(*id, button, trigger).has_value();
}

// MARK: running

void FarvoxMacroController::execute(const macro::MacroDefinition& definition) {
    if (!accessEnabled_) {
        setStatus("macro.status.access_required");
        notifyChanged();
        return;
    }
    const auto generation = ++executionGeneration_;
    isRunning_ = true;
    if (activeRun_) {
        // One run at a time: the newer one starts once the cancelled one has wound down, so a
        // second press of the same button restarts its macro instead of being refused.
        activeRun_->stop.request_stop();
        pendingRun_ = PendingRun{generation, definition};
    } else {
        startRun(generation, definition);
    }
    notifyChanged();
}

void FarvoxMacroController::startRun(std::uint64_t generation,
                                     const macro::MacroDefinition& definition) {
    auto run = std::make_shared<ActiveRun>();
    run->generation = generation;
    activeRun_ = run;
    runtime_->execute(
        definition, macro::MacroExecutionOptions{executionTimeoutMilliseconds},
        macro::MacroExecutionContext{},
        [&main = main_, token = guard_.token(), this, run](macro::MacroExecutionResult result) {
            main.post([token, this, run, result = std::move(result)]() mutable {
                if (token.alive()) {
                    finishRun(run, std::move(result));
                }
            });
        },
        run->stop.get_token());
}

void FarvoxMacroController::finishRun(const std::shared_ptr<ActiveRun>& run,
                                      macro::MacroExecutionResult result) {
    if (activeRun_ == run) {
        activeRun_.reset();
    }
    if (pendingRun_ && !activeRun_) {
        auto pending = std::move(*pendingRun_);
        pendingRun_.reset();
        if (pending.generation == executionGeneration_ && accessEnabled_) {
            startRun(pending.generation, pending.definition);
        }
    }
    if (run->generation != executionGeneration_) {
        return;
    }
    isRunning_ = false;
    // Without the Shortcuts tool (any Linux desktop) a Shortcut step stops the run, also one in
    // a nested macro (whose detail the enclosing run carries): say that rather than that
    // something is missing.
    const bool stoppedAtShortcut =
        result.status == macro::MacroExecutionStatus::missingDependency &&
        ((!result.steps.empty() && result.steps.back().action == macro::MacroAction::runShortcut) ||
         result.safeDetail == FarvoxMacroExecutor::kShortcutsNotHere);
    if (stoppedAtShortcut && !canRunSystemShortcuts()) {
        setStatus("macro.status.shortcut_step_not_on_linux");
    } else {
        setStatus("macro.status.execution." + std::string(core::rawValue(result.status)),
                  result.safeDetail);
    }
    notifyChanged();
}

bool FarvoxMacroController::executeBoundMacro(const std::optional<core::Uuid>& remote,
                                              FarvoxMacroButton button,
                                              FarvoxMacroTrigger trigger) {
    if (!accessEnabled_) {
        return false;
    }
    const auto id = activeButtonProfileID(remote);
    if (!id) {
        return false;
    }
    const auto definition = boundMacro(*id, button, trigger);
    if (!definition) {
        return false;
    }
    execute(*definition);
    return true;
}

bool FarvoxMacroController::executeBoundAction(const std::optional<core::Uuid>& remote,
                                               FarvoxMacroButton button, FarvoxMacroTrigger trigger,
                                               const HostActionPerformer& host,
                                               const ShortcutPerformer& shortcut) {
    if (!accessEnabled_) {
        return false;
    }
    const auto id = activeButtonProfileID(remote);
    if (!id) {
        return false;
    }
    const auto binding = boundAction(*id, button, trigger);
    if (!binding) {
        return false;
    }
    if (const auto* reference = std::get_if<FarvoxHostActionReference>(&binding->value)) {
        host(reference->payload);
        return true;
    }
    if (const auto* key = std::get_if<FarvoxShortcutBinding>(&binding->value)) {
        const auto recorded =
            std::find_if(shortcuts_.begin(), shortcuts_.end(),
                         [&](const auto& candidate) { return candidate.id == key->profileKey; });
        if (recorded == shortcuts_.end()) {
            return false;
        }
        std::vector<std::string> names;
        for (const auto modifier : recorded->effectiveModifiers()) {
            names.emplace_back(core::rawValue(modifier));
        }
        return shortcut(recorded->keyCode, names);
    }
    const auto definition = resolveMacro(*binding->macroReference());
    if (!definition) {
        return false;
    }
    execute(*definition);
    return true;
}

// MARK: helpers

std::optional<std::size_t> FarvoxMacroController::ownSelectionIndex(
    const std::optional<core::Uuid>& remote) const {
    for (std::size_t i = 0; i < buttonProfileSelections_.size(); ++i) {
        if (buttonProfileSelections_[i].remoteProfileID == remote) {
            return i;
        }
    }
    return std::nullopt;
}

FarvoxButtonProfile* FarvoxMacroController::findProfile(const core::Uuid& id) {
    for (auto& profile : buttonProfiles_) {
        if (profile.id == id) {
            return &profile;
        }
    }
    return nullptr;
}

const FarvoxButtonProfile* FarvoxMacroController::findProfile(const core::Uuid& id) const {
    return const_cast<FarvoxMacroController*>(this)->findProfile(id);
}

bool FarvoxMacroController::isProfileOf(const core::Uuid& id,
                                        const std::optional<core::Uuid>& remote) const {
    return std::any_of(buttonProfiles_.begin(), buttonProfiles_.end(), [&](const auto& profile) {
        return profile.id == id && profile.remoteProfileID == remote;
    });
}

FarvoxButtonProfileDocument FarvoxMacroController::currentDocument() const {
    FarvoxButtonProfileDocument document;
    document.profiles = buttonProfiles_;
    document.selections = buttonProfileSelections_;
    document.applicationRules = applicationProfileRules_;
    return document;
}

int FarvoxMacroController::compareVersions(std::string_view a, std::string_view b) {
    const auto left = versionPieces(a);
    const auto right = versionPieces(b);
    for (std::size_t i = 0; i < std::min(left.size(), right.size()); ++i) {
        const auto x = left[i].kind == PieceKind::number ? left[i].value : 0;
        const auto y = right[i].kind == PieceKind::number ? right[i].value : 0;
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    if (left.size() == right.size()) {
        return 0;
    }
    return left.size() < right.size() ? -1 : 1;
}

std::optional<std::string> FarvoxMacroController::nextVersion(std::string_view version) {
    auto pieces = versionPieces(version);
    pieces.resize(3);
    std::int64_t parts[3];
    for (std::size_t i = 0; i < 3; ++i) {
        if (pieces[i].kind == PieceKind::outOfRange) {
            return std::nullopt;
        }
        parts[i] = pieces[i].kind == PieceKind::number ? pieces[i].value : 0;
    }
    if (parts[2] == INT64_MAX) {
        return std::nullopt;
    }
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." +
           std::to_string(parts[2] + 1);
}

namespace {

std::optional<std::vector<std::string>> searchCycle(
    const std::string& id, std::vector<std::string>& path, std::set<std::string>& visited,
    const std::unordered_map<std::string, macro::MacroDefinition>& definitions) {
    if (const auto at = std::find(path.begin(), path.end(), id); at != path.end()) {
        std::vector<std::string> cycle(at, path.end());
        cycle.push_back(id);
        return cycle;
    }
    if (visited.contains(id)) {
        return std::nullopt;
    }
    const auto found = definitions.find(id);
    if (found == definitions.end()) {
        return std::nullopt;
    }
    path.push_back(id);
    for (const auto& step : found->second.steps) {
        if (step.parameters.nestedMacroID) {
            if (auto cycle =
                    searchCycle(*step.parameters.nestedMacroID, path, visited, definitions)) {
                return cycle;
            }
        }
    }
    path.pop_back();
    visited.insert(id);
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::string>> FarvoxMacroController::nestedMacroCycle(
    const std::string& macroID,
    const std::unordered_map<std::string, macro::MacroDefinition>& definitions) {
    std::vector<std::string> path;
    std::set<std::string> visited;
    return searchCycle(macroID, path, visited, definitions);
}

}  // namespace farvox::macrofarvox
