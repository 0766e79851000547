/*
 * Builds the step that asks for system permissions as a stack of clickable rows, one for each
 * access the chosen control method calls for. The build function reads the control method from the
 * settings and the granted states from the controller, makes a row for each access that applies,
 * and joins each row's click to the controller's matching request. Nothing is cached between
 * builds, so a row shows a newly granted access only once the step is built again. The rows keep a
 * fixed order: Bluetooth, input monitoring, accessibility, then a plain card about the network.
 */
#include "app/onboarding/view/StepSupport.h"

namespace farvox::onboarding::view {

namespace {

// Makes one row but leaves its click and its object name to the caller. Both keys are looked up
// before this returns, so a pointer into a short-lived string is enough.
CardButton* permissionRow(const OnboardingViewContext& context, const char* symbol, bool granted,
                          const char* titleKey, const char* detailKey, QWidget* parent) {
    auto* row = new CardButton(Ink::primary(0.035), {}, 12, parent);
    // The row has no text of its own: assistive technologies read its title, and whether the
    // access is there before what it is for.
    row->setAccessibleName(qt(context.text(titleKey)));
    // The state comes first, then a full stop and the purpose: a granted row reads as the text of
    // "permission.status.enabled", ". ", then the detail.
    row->setAccessibleDescription(
        qt(context.text(granted ? "permission.status.enabled" : "permission.status.pending")) +
        QStringLiteral(". ") + qt(context.text(detailKey)));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(13, 13, 13, 13);
    layout->setSpacing(12);
    // The tile's background takes the role of this same tint at 0.10, so the symbol and its
    // backing change colour together when the access is granted.
    const Ink tint = granted ? Ink::green() : Ink::accent();
    layout->addWidget(new SymbolTile(symbol, tint, 18, Ink{tint.role, 0.10}, 32, -1, row), 0,
                      Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(
        makeLabel(qt(context.text(titleKey)), 14, QFont::DemiBold, Ink::primary(), row));
    texts->addWidget(
        makeLabel(qt(context.text(detailKey)), 12, QFont::Normal, Ink::secondary(), row));
    // The stretch of 1 gives the texts the spare width, which pushes the state symbol and the
    // chevron to the far edge.
    layout->addLayout(texts, 1);
    layout->addSpacing(10);
    layout->addWidget(new SymbolView(granted ? "checkmark.circle.fill" : "circle",
                                     granted ? Ink::green() : Ink::secondary(), 19, row),
                      0, Qt::AlignVCenter);
    layout->addWidget(new SymbolView("chevron.right", Ink::tertiary(), 12, row), 0,
                      Qt::AlignVCenter);
    return row;
}

}  // namespace

// The build function holds the context by reference and runs again after this returns, so the
// context must outlive the step.
OnboardingPiece* makePermissionsStep(const OnboardingViewContext& context, QWidget* parent) {
    return rebuildingStep(
        18,
        [&context](QWidget& self, QVBoxLayout& column) {
            auto& controller = context.controller;
            column.addWidget(
                makeStepTitle(qt(context.text("onboarding.permissions.title")), &self));
            column.addWidget(
                makeStepDetail(qt(context.text("onboarding.permissions.detail")), 14, &self));
            const auto method = context.settings.onboardingControlMethod();
            auto* rows = new QVBoxLayout;
            rows->setSpacing(10);
            // Until a control method is chosen there is no Bluetooth row; the accessibility row
            // further down depends on no condition.
            if (method != OnboardingControlMethod::unselected) {
                // Kept in a local so that the pointer from c_str() stays valid through the call
                // below.
                const auto detail = controller.bluetoothDetailKey();
                auto* bluetooth =
                    permissionRow(context, "antenna.radiowaves.left.and.right",
                                  controller.capabilities().bluetoothGranted,
                                  "permission.bluetooth.title", detail.c_str(), &self);
                bluetooth->setObjectName("permission_bluetooth");
                // Capturing the local reference by reference binds to the controller itself, so
                // the handler still works after the build function has returned.
                onClicked(*bluetooth, [&controller] { controller.requestBluetoothAccess(); });
                rows->addWidget(bluetooth);
            }
            if (controller.showsInputMonitoring()) {
                auto* input =
                    permissionRow(context, "keyboard", controller.inputMonitoringGranted(),
                                  "permission.input_monitoring.title",
                                  "onboarding.permissions.input.detail", &self);
                input->setObjectName("permission_inputMonitoring");
                onClicked(*input, [&controller] { controller.requestInputMonitoringAccess(); });
                rows->addWidget(input);
            }
            auto* accessibility =
                permissionRow(context, "hand.point.up.left", controller.accessibilityGranted(),
                              "permission.accessibility.title",
                              "onboarding.permissions.accessibility.detail", &self);
            accessibility->setObjectName("permission_accessibility");
            onClicked(*accessibility, [&controller] { controller.requestAccessibilityAccess(); });
            rows->addWidget(accessibility);
            column.addLayout(rows);
            // This card is information only: it has no click handler, and it is made with the same
            // look whatever has been granted.
            if (foundation::usesPhoneOrWebRemote(method)) {
                auto* network = makeStatusCard(
                    "network", true,
                    qt(context.text("onboarding.permissions.mobile_network.title")),
                    qt(context.text("onboarding.permissions.mobile_network.detail")), &self);
                network->setObjectName("localNetworkCard");
                column.addWidget(network);
            }
        },
        parent);
}

}  // namespace farvox::onboarding::view
