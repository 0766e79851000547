// The remote step's three contents, one per control method: the physical remote's pairing, the
// phone app's install link and the web remote's session, each with its connection card and the
// card of the first button seen on the step.

#include <QHBoxLayout>
#include <QPushButton>

#include "app/onboarding/view/RemoteStepPieces.h"
#include "app/onboarding/view/StepSupport.h"
#include "app/ui/GlassLook.h"
#include "app/ui/Symbols.h"

namespace farvox::onboarding::view {

namespace {

// A button in the bordered style, its action the given one.
QPushButton* borderedButton(const QString& text, QWidget* parent, std::function<void()> action) {
    auto* button = new QPushButton(text, parent);
    ui::applyButtonStyle(*button, ui::CompatibilityButtonStyle::standard);
    // The action is moved on to the click handler, so whatever it captures by reference must live
    // as long as the button can be pressed.
    onClicked(*button, std::move(action));
    return button;
}

// One numbered instruction of the first-pairing card.
QWidget* instruction(const char* symbol, const QString& text, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // Aligned to the top so that the number stays beside the first line if the text takes up
    // several.
    layout->addWidget(new SymbolView(symbol, Ink::accent(), 16, row), 0, Qt::AlignTop);
    layout->addWidget(makeLabel(text, 12, QFont::Normal, Ink::primary(), row), 1);
    return row;
}

}  // namespace

Card* makeRemoteButtonCard(const OnboardingViewContext& context,
                           const std::string& waitingDetailKey, QWidget* parent) {
    // One observed button is enough to switch the symbol, the title and the detail together. The
    // phone and web steps use this card; the physical remote's step makes its own, because its
    // waiting detail is the model's rendered status and not a text key.
    const bool seen = !context.controller.observedRemoteButtons().empty();
    auto* card = makeStatusCard(
        seen ? "checkmark.circle.fill" : "button.programmable", seen,
        qt(context.text(seen ? "onboarding.remote.button_received"
                             : "onboarding.remote.button_waiting")),
        qt(context.text(seen ? "onboarding.remote.button_detail" : waitingDetailKey)), parent);
    card->setObjectName("buttonCard");
    return card;
}

// Puts the pairing guide, the connection card, the card of the first button and, while no remote
// is connected, a way to the Bluetooth settings in one column.
OnboardingPiece* makePhysicalRemoteStep(const OnboardingViewContext& context, QWidget* parent) {
    return rebuildingStep(
        18,
        [&context](QWidget& self, QVBoxLayout& column) {
            const auto& localization = context.localization;
            // Two separate signals: the controller's view of the remote and the model's link. The
            // remote can count as connected while the link is still down, and the texts below have
            // a case of their own for that.
            const bool remoteConnected = context.controller.isRemoteConnected();
            const bool linkUp = context.model.isConnected();
            column.addWidget(makeStepTitle(qt(context.text("onboarding.remote.title")), &self));
            column.addWidget(
                makeStepDetail(qt(context.text("onboarding.remote.detail")), 14, &self));

            // The guide is added whether or not a remote is connected, so the cards below do not
            // jump when one connects.
            auto* pairing = new Card(Ink::accent(0.07), Ink::accent(0.18), 12, &self);
            pairing->setObjectName("firstPairingCard");
            auto* guide = new QVBoxLayout(pairing);
            guide->setContentsMargins(14, 14, 14, 14);
            guide->setSpacing(10);
            guide->addWidget(makeLabel(qt(context.text("onboarding.remote.first_pairing.title")),
                                       14, QFont::DemiBold, Ink::primary(), pairing));
            guide->addWidget(instruction("1.circle.fill",
                                         qt(context.text("onboarding.remote.first_pairing.wake")),
                                         pairing));
            guide->addWidget(instruction("2.circle.fill",
                                         qt(context.text("onboarding.remote.first_pairing.pair")),
                                         pairing));
            column.addWidget(pairing);

            // Until the link is up the card speaks in the model's own words.
            const QString title = !linkUp && remoteConnected
                                      ? qt(context.text("onboarding.remote.hid_connected"))
                                      : qt(localization.render(context.model.connectionStatus()));
            // The link is tested first. Link up gives the connected detail; link down with a
            // remote gives the "hid_connected" detail; neither gives the searching detail. In the
            // middle case the title above is switched as well, so the two agree.
            const char* detailKey = linkUp            ? "onboarding.remote.connected_detail"
                                    : remoteConnected ? "onboarding.remote.hid_connected_detail"
                                                      : "onboarding.remote.searching_detail";
            // The tick follows the remote and not the link: a remote that is connected with its
            // link still down already gets the tick.
            auto* connection = makeStatusCard(
                remoteConnected ? "checkmark.circle.fill" : "dot.radiowaves.left.and.right",
                remoteConnected, title, qt(context.text(detailKey)), &self);
            connection->setObjectName("connectionCard");
            column.addWidget(connection);

            // While no button has been seen, the detail is the model's own status, already
            // rendered and therefore not passed through context.text.
            const bool seen = !context.controller.observedRemoteButtons().empty();
            auto* buttons =
                makeStatusCard(seen ? "checkmark.circle.fill" : "button.programmable", seen,
                               qt(context.text(seen ? "onboarding.remote.button_received"
                                                    : "onboarding.remote.button_waiting")),
                               seen ? qt(context.text("onboarding.remote.button_detail"))
                                    : qt(localization.render(context.model.hidStatus())),
                               &self);
            buttons->setObjectName("buttonCard");
            column.addWidget(buttons);

            // Depends on the remote and not on the link, so the button goes at the next build
            // after a remote connects.
            if (!remoteConnected) {
                auto* open = borderedButton(qt(context.text("onboarding.remote.open_bluetooth")),
                                            &self, [&context] {
                                                // The service is an optional callback, and calling
                                                // an empty std::function would throw; without it the
                                                // click does nothing.
                                                if (context.services.openBluetoothSettings) {
                                                    context.services.openBluetoothSettings();
                                                }
                                            });
                open->setObjectName("openBluetoothButton");
                column.addWidget(open, 0, Qt::AlignLeft);
            }
        },
        parent);
}

// Offers the app's install link first, then the connection card and the card of the first button.
// The code to scan is not part of this step's own column; the side panel draws it.
OnboardingPiece* makeIPhoneAppStep(const OnboardingViewContext& context, QWidget* parent) {
    return rebuildingStep(
        18,
        [&context](QWidget& self, QVBoxLayout& column) {
            const bool connected = context.model.isPhoneRemoteConnected();
            column.addWidget(
                makeStepTitle(qt(context.text("onboarding.iphone_remote.title")), &self));
            column.addWidget(
                makeStepDetail(qt(context.text("onboarding.iphone_remote.detail")), 14, &self));

            auto* install =
                new QPushButton(qt(context.text("onboarding.iphone_remote.install")), &self);
            install->setObjectName("installButton");
            // White is fixed here and not taken from the palette, to go with the prominent button
            // style applied next.
            install->setIcon(ui::symbolIcon("arrow.up.right.square", QColor(Qt::white)));
            ui::applyButtonStyle(*install, ui::CompatibilityButtonStyle::prominent);
            // The address is read from the services at the click, not when the button is made, and
            // nothing happens if no opener is set.
            onClicked(*install, [&context] {
                if (context.services.openURL) {
                    context.services.openURL(context.services.phoneAppBetaURL);
                }
            });
            // The 3 passed at the end of this function matches the title, the detail and this
            // button. Adding or removing a widget up to here means changing that number too.
            column.addWidget(install, 0, Qt::AlignLeft);

            // The tick comes from the model, while both texts come from keys the controller
            // chooses, so the two sources have to agree on what connected means.
            auto* connection = makeStatusCard(
                connected ? "checkmark.circle.fill" : "iphone.radiowaves.left.and.right", connected,
                qt(context.text(context.controller.iPhoneRemoteStatusTitleKey())),
                qt(context.text(context.controller.iPhoneRemoteConnectionDetailKey())), &self);
            connection->setObjectName("connectionCard");
            column.addWidget(connection);
            column.addWidget(
                makeRemoteButtonCard(context, "onboarding.iphone_remote.button_detail", &self));
        },
        // In a single column the code to scan follows the install button, in view.
        parent, 3);
}

// Shows the session's state in a connection card and adds a retry button while the controller asks
// for one.
OnboardingPiece* makeWebRemoteStep(const OnboardingViewContext& context, QWidget* parent) {
    return rebuildingStep(
        18,
        [&context](QWidget& self, QVBoxLayout& column) {
            // Only the connected kind earns the tick; a session awaiting approval still gets the
            // code symbol, as one waiting for a phone does.
            const bool connected =
                context.model.webRemoteState().kind == OnboardingWebRemoteState::Kind::connected;
            column.addWidget(makeStepTitle(qt(context.text("onboarding.web_remote.title")), &self));
            // The title and this detail are the two widgets that the 2 at the end of this function
            // stands for; a widget added before the connection card would change the count.
            column.addWidget(
                makeStepDetail(qt(context.text("onboarding.web_remote.detail")), 14, &self));
            auto* connection = makeStatusCard(
                connected ? "checkmark.circle.fill" : "qrcode.viewfinder", connected,
                qt(context.text(context.controller.webRemoteStatusTitleKey())),
                qt(context.text(context.controller.webRemoteConnectionDetailKey())), &self);
            connection->setObjectName("connectionCard");
            column.addWidget(connection);
            column.addWidget(
                makeRemoteButtonCard(context, "onboarding.web_remote.button_detail", &self));
            // The controller alone decides when a retry makes sense; the step does not work it out
            // from the session's kind.
            if (context.controller.showsWebRemoteRetry()) {
                // The model's own switch: it does nothing before the model has started.
                auto* retry = borderedButton(qt(context.text("onboarding.web_remote.retry")), &self,
                                             [&context] { context.model.enableWebRemote(); });
                retry->setObjectName("retryButton");
                column.addWidget(retry, 0, Qt::AlignLeft);
            }
        },
        // In a single column the code to scan follows the step's text, in view.
        parent, 2);
}

}  // namespace farvox::onboarding::view
