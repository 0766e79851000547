/*
 * Presents the update store's state in the type the settings use. Nothing is cached here: a store
 * change is passed on as a signal without data, and whoever hears it can call state(), which
 * converts what the store holds at that moment.
 */
#include "app/shell/ShellUpdateInformation.h"

namespace farvox::shell {

// The store is kept by reference and must outlive this object.
ShellUpdateInformation::ShellUpdateInformation(UpdateInformationStore& store)
    : store_(store),
      subscription_(
          store.stateChanged.connect([this](const UpdateInformationState&) { changed.notify(); })) {
}

settings::UpdateInformation ShellUpdateInformation::state() const {
    return convert(store_.state());
}

settings::UpdateInformation ShellUpdateInformation::convert(const UpdateInformationState& state) {
    using Kind = settings::UpdateInformation::Kind;
    switch (state.kind) {
        case UpdateInformationState::Kind::idle:
            return {Kind::idle, {}, {}};
        case UpdateInformationState::Kind::checking:
            return {Kind::checking, {}, {}};
        case UpdateInformationState::Kind::upToDate:
            return {Kind::upToDate, {}, {}};
        case UpdateInformationState::Kind::unavailable:
            return {Kind::unavailable, {}, {}};
        case UpdateInformationState::Kind::available:
            // Only this state carries a version and release notes; the others leave both at their
            // defaults.
            return {Kind::available, state.available.displayVersion, state.available.releaseNotes};
    }
    return {};
}

}  // namespace farvox::shell
