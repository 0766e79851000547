// The side panel's phone and web-remote panels: the QR code to scan (the phone invitation at 8
// pixels per module, the web remote's join link at 10, each made again only when its link
// changes), or what stands in for it, above the step's progress checklist.

#include <QPainter>
#include <QProgressBar>
#include <memory>
#include <optional>

#include "app/foundation/QRCodeImage.h"
#include "app/onboarding/OnboardingController.h"
#include "app/onboarding/view/QRCodePicture.h"
#include "app/onboarding/view/RemoteStepPieces.h"
#include "app/onboarding/view/StepSupport.h"
#include "app/ui/AccessibilityEventsDropped.h"
#include "app/ui/GlassLook.h"
#include "app/ui/Symbols.h"

namespace farvox::onboarding::view {

// The side asked for is the code plus its padding on both edges: 220 + 2 * 12 = 244 for the phone
// invitation and 250 + 2 * 14 = 278 for the join link. The helper may return more, depending on
// the picture. It is given the member image_, because the parameter has already been moved from.
QRCodeTile::QRCodeTile(QImage image, int scale, int side, int padding, QWidget* parent)
    : QWidget(parent), image_(std::move(image)), scale_(scale) {
    setObjectName("qrCodeTile");
    const int tile = foundation::qrCodeSideAtLeast(image_, scale, side + 2 * padding);
    setFixedSize(tile, tile);
}

// Lets the tile on show take the picture of a freshly built one, so the widget itself can stay in
// place across a refresh. The cast is unchecked: the caller must pass a QRCodeTile.
bool QRCodeTile::takeLook(const QWidget& fresh) {
    const auto& other = static_cast<const QRCodeTile&>(fresh);
    // The images are compared by content, so a refresh that brings the same code causes no
    // repaint.
    if (scale_ != other.scale_ || image_ != other.image_) {
        image_ = other.image_;
        scale_ = other.scale_;
        update();
    }
    return true;
}

// The background is plain white rather than a theme colour, and it is painted first because the
// code is drawn on top of it.
void QRCodeTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(ui::continuousRoundedRect(QRectF(rect()), 16), Qt::white);
    // The white tile is part of the quiet zone: the code may use all of it, at whole pixels per
    // module.
    foundation::drawQRCodeImage(painter, image_, scale_, QRectF(rect()));
}

namespace {

// A panel piece whose content is drawn afresh at every refresh and taken over by what shows, with
// the checklist under it; the QR picture outlives the refreshes.
class PreviewPiece final : public OnboardingPiece {
  public:
    using Build = std::function<void(PreviewPiece& self, QVBoxLayout& column)>;

    // The first build writes straight into the column on show. It has to come last: the build
    // function asks for content() and may use the picture, so content_, building_ and column_ must
    // be set before it runs.
    PreviewPiece(const OnboardingViewContext& context, int scale, int spacing, Build build,
                 QWidget* parent)
        : OnboardingPiece(parent), picture(scale), build_(std::move(build)) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(28, 28, 28, 28);
        layout->setSpacing(18);
        content_ = new QWidget(this);
        building_ = content_;
        column_ = new QVBoxLayout(content_);
        column_->setContentsMargins(0, 0, 0, 0);
        column_->setSpacing(spacing);
        layout->addWidget(content_);
        checklist_ = makeProgressChecklist(context, this);
        layout->addWidget(checklist_);
        build_(*this, *column_);
    }

    // Builds a second, temporary set of widgets and carries its look over to the set on show,
    // instead of replacing that set. Accessibility events are dropped while the temporary widgets
    // are made and destroyed, but not while the visible ones change.
    void refresh() override {
        // As RebuildingPiece: the fresh widgets are told of nobody.
        std::optional<ui::AccessibilityEventsDropped> quiet(std::in_place);
        // As a child of content_ the temporary widget inherits its font and palette. It is not put
        // in a layout and not shown, so it does not appear on screen.
        auto fresh = std::make_unique<QWidget>(content_);
        auto* column = new QVBoxLayout(fresh.get());
        column->setContentsMargins(column_->contentsMargins());
        column->setSpacing(column_->spacing());
        // Redirects content() so that the build function parents its widgets to the temporary one.
        // It must point back to content_ before fresh is destroyed, or it would dangle.
        building_ = fresh.get();
        build_(*this, *column);
        building_ = content_;
        // Events are let through again for this one step, so that real changes to the visible
        // widgets reach assistive technologies.
        quiet.reset();
        reconcileLayout(*column_, *column);
        // Silence returns before the temporary widget is deleted, along with whatever is still its
        // child.
        quiet.emplace();
        fresh.reset();
        quiet.reset();
        // The checklist lies outside content_, so the reconciling above does not touch it and it
        // needs a refresh of its own.
        checklist_->refresh();
    }

    // The parent for widgets made by the build function: the temporary widget during a refresh,
    // content_ at other times. Build functions must use it rather than the piece itself.
    QWidget* content() { return building_; }
    // Belongs to the piece and not to its content, so a picture already made is still there at the
    // next build.
    QRCodePicture picture;

  private:
    Build build_;
    QWidget* content_;
    QWidget* building_ = nullptr;
    QVBoxLayout* column_;
    OnboardingPiece* checklist_;
};

QLabel* centredLabel(const QString& text, int pixelSize, QFont::Weight weight, Ink ink,
                     QWidget* parent) {
    auto* label = makeLabel(text, pixelSize, weight, ink, parent);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

}  // namespace

// Shows the invitation's QR code with a button that copies its link, or a large phone symbol when
// there is no code to offer.
OnboardingPiece* makeIPhoneRemotePreview(const OnboardingViewContext& context, QWidget* parent) {
    return new PreviewPiece(
        context, QRCodePicture::kInvitationScale, 12,
        [&context](PreviewPiece& self, QVBoxLayout& column) {
            auto* content = self.content();
            const bool connected = context.model.isPhoneRemoteConnected();
            const auto link = context.model.phoneRemoteInvitationURL();
            // The code is offered only while no phone is connected. With a phone connected,
            // without a link, or with a link that cannot be encoded, control reaches the symbol at
            // the end.
            if (!connected && link) {
                if (const auto& image = self.picture.image(*link)) {
                    // The tile takes its own QImage, but Qt shares the pixels between copies, so
                    // this is cheap and the cached picture stays as it is.
                    auto* tile =
                        new QRCodeTile(*image, QRCodePicture::kInvitationScale, 220, 12, content);
                    // What the code says, for those who cannot see it.
                    tile->setAccessibleName(qt(*link));
                    column.addWidget(tile, 0, Qt::AlignHCenter);
                    column.addWidget(centredLabel(qt(context.text("onboarding.iphone_remote.scan")),
                                                  15, QFont::DemiBold, Ink::primary(), content));
                    // The link the code holds, by keyboard: onto the clipboard, to send to the
                    // phone another way. It copies the invitation of the moment it is pressed.
                    auto* copy =
                        new QPushButton(qt(context.text("common.action.copy_link")), content);
                    copy->setObjectName("copyInvitationLink");
                    // The colour is resolved against the button's palette at this moment, because
                    // the icon is given a concrete colour and not a role.
                    copy->setIcon(
                        ui::symbolIcon("doc.on.doc", Ink::accent().resolve(copy->palette())));
                    // The handler captures only the context and not the link, so it does not
                    // depend on the values of this build.
                    QObject::connect(copy, &QPushButton::clicked, copy, [&context] {
                        // The copy is tried first, whether or not an announcer is set; success is
                        // announced only if the copy worked and there is one.
                        if (context.controller.copyPhoneInvitationLink() && context.announce) {
                            context.announce(qt(context.text("share.copy_succeeded")));
                        }
                    });
                    column.addWidget(copy, 0, Qt::AlignHCenter);
                    // Leaves the build function, so the phone symbol below is not added under the
                    // code.
                    return;
                }
            }
            // Green with waves means connected; the plain accent-coloured phone covers the cases
            // in which no code could be shown.
            auto* symbol =
                new SymbolView(connected ? "iphone.gen3.radiowaves.left.and.right" : "iphone.gen3",
                               connected ? Ink::green() : Ink::accent(), 150, content);
            symbol->setObjectName("phoneSymbol");
            column.addWidget(symbol, 0, Qt::AlignHCenter);
        },
        parent);
}

// Shows one picture of the web remote's session for each state: the code to scan, a tick with the
// device's name, a symbol with a line of text, or a busy bar.
OnboardingPiece* makeWebRemotePreview(const OnboardingViewContext& context, QWidget* parent) {
    return new PreviewPiece(
        context, QRCodePicture::kJoinLinkScale, 12,
        [&context](PreviewPiece& self, QVBoxLayout& column) {
            using Kind = OnboardingWebRemoteState::Kind;
            auto* content = self.content();
            // Read once into a local, so the kind, the link, the pairing code and the device name
            // below all come from the same reading.
            const auto state = context.model.webRemoteState();
            // Shared by the states that show just a symbol and a line of text. It captures locals
            // by reference, so it must not be kept beyond this build.
            const auto symbolAndText = [&](const char* symbol, Ink ink, int side, const char* key) {
                auto* view = new SymbolView(symbol, ink, side, content);
                view->setObjectName("stateSymbol");
                column.addWidget(view, 0, Qt::AlignHCenter);
                column.addWidget(centredLabel(qt(context.text(key)), 15, QFont::DemiBold,
                                              Ink::primary(), content));
            };
            // There is no default branch: a kind without a case here would leave the space above
            // the checklist empty.
            switch (state.kind) {
                case Kind::waitingForPhone:
                case Kind::awaitingApproval: {
                    // If the link cannot be encoded, only the tile is left out; the instruction
                    // and the pairing code still appear, unlike in the phone's panel, which falls
                    // back to a symbol.
                    if (const auto& image = self.picture.image(state.joinURL)) {
                        column.addWidget(
                            new QRCodeTile(*image, QRCodePicture::kJoinLinkScale, 250, 14, content),
                            0, Qt::AlignHCenter);
                    }
                    column.addWidget(centredLabel(qt(context.text("onboarding.web_remote.scan")),
                                                  15, QFont::DemiBold, Ink::primary(), content));
                    auto* code = centredLabel(qt(spacedPairingCode(state.pairingCode)), 28,
                                              QFont::Bold, Ink::orange(), content);
                    // Starts from the label's font to keep its size of 28 and its bold weight. The
                    // style hint lets Qt choose another fixed-width font where the named family is
                    // not found.
                    QFont mono = code->font();
                    mono.setFamily(QStringLiteral("monospace"));
                    mono.setStyleHint(QFont::Monospace);
                    code->setFont(mono);
                    code->setObjectName("pairingCode");
                    column.addWidget(code);
                    break;
                }
                // No picture is asked for here, so the last code stays cached and serves again if
                // the session returns to waiting with the same link.
                case Kind::connected: {
                    auto* view = new SymbolView("checkmark.circle.fill", Ink::green(), 96, content);
                    view->setObjectName("stateSymbol");
                    column.addWidget(view, 0, Qt::AlignHCenter);
                    auto* name = centredLabel(qt(state.deviceName), 16, QFont::DemiBold,
                                              Ink::primary(), content);
                    name->setObjectName("deviceName");
                    column.addWidget(name);
                    break;
                }
                case Kind::failed:
                case Kind::unavailable:
                    // Without a relay: that it needs one.
                    symbolAndText("wifi.exclamationmark", Ink::orange(), 82,
                                  context.controller.webRemoteStatusTitleKey().c_str());
                    break;
                case Kind::disabled:
                    symbolAndText("qrcode.viewfinder", Ink::accent(), 100,
                                  "onboarding.web_remote.preparing");
                    break;
                case Kind::connecting: {
                    auto* busy = new QProgressBar(content);
                    busy->setObjectName("progressIndicator");
                    // Equal minimum and maximum put the Qt progress bar in its busy mode, which
                    // shows activity without a percentage.
                    busy->setRange(0, 0);
                    busy->setTextVisible(false);
                    busy->setFixedSize(160, 8);
                    column.addWidget(busy, 0, Qt::AlignHCenter);
                    column.addWidget(
                        centredLabel(qt(context.text("onboarding.web_remote.connecting")), 15,
                                     QFont::DemiBold, Ink::primary(), content));
                    break;
                }
            }
        },
        parent);
}

}  // namespace farvox::onboarding::view
