/*
 * Assembles the macros page: the engine and application directory come first, then the model built
 * from them, then the page that draws the model. A signal connection passes later language changes
 * of the feature on to the model.
 */
#include "ParlivoMacroFarvox/view/MacroSettingsView.h"

#include <QVBoxLayout>
#include <utility>

namespace farvox::macrofarvox::view {

MacroSettingsView::MacroSettingsView(ParlivoMacroFarvoxFeature& feature,
                                     const MacroViewDesktop& desktop,
                                     std::optional<core::Uuid> selectedRemoteProfileID,
                                     MacroPageModel::ConfiguredActionTitle configuredActionTitle,
                                     std::function<void(bool)> onBindingEditorActivityChanged,
                                     QWidget* parent)
    : QWidget(parent) {
    setObjectName("macroSettingsView");
    // The engine and directory must exist before the model. The members are declared in this same
    // order, so they are destroyed in reverse and the model goes before both.
    engine_ = std::make_unique<ControllerMacroPageEngine>(feature.controller());
    applications_ = std::make_unique<CatalogMacroApplicationDirectory>(desktop.applications);
    model_ = std::make_unique<MacroPageModel>(MacroPageModel::Parts{
        .engine = *engine_,
        .scheduler = desktop.mainQueue,
        .applications = *applications_,
        .selectedRemoteProfileID = selectedRemoteProfileID,
        .configuredActionTitle = std::move(configuredActionTitle),
        .onBindingEditorActivityChanged = std::move(onBindingEditorActivityChanged),
        .chooseApplication = {},
        .localeIdentifier = feature.localeIdentifier(),
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    page_ = new FarvoxMacroView(*model_,
                                FarvoxMacroView::Environment{
                                    .mainQueue = desktop.mainQueue,
                                    .capture = desktop.capture,
                                    .fileDialogs = desktop.fileDialogs,
                                    .applicationFolder = desktop.applicationFolder,
                                    .applicationIcon = desktop.applicationIcon,
                                },
                                this);
    layout->addWidget(page_);
    // The locale given to the model above is only its starting value. The connection is declared
    // after model_, so it is destroyed before the model that its handler uses.
    languageChanges_ = feature.changed.connect(
        [this, &feature] { model_->setLocaleIdentifier(feature.localeIdentifier()); });
}

// Left to QWidget, the child page would be deleted only after this class's members, model_ among
// them. Deleting it here also removes it from the parent's children, so it is not deleted twice.
MacroSettingsView::~MacroSettingsView() {
    // The page goes before the model it draws.
    delete page_;
}

}  // namespace farvox::macrofarvox::view
