/*
 * Shows an invitation link as a scannable code to the left of three lines of text. setLink() has
 * qrCodeImage() encode the link and wraps the image in a new tile, which takes its size from the
 * image and paints it on white. The texts come from the localisation store, read at construction
 * and again in retranslate().
 */
#include "app/settings/InvitationCard.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/foundation/QRCodeImage.h"

namespace farvox::settings {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

QFont fontOfSize(const QFont& base, int pixels, QFont::Weight weight = QFont::Normal) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

}  // namespace

// The body reads image_ because the parameter has been moved from. The least side is 132 + 2 × 10
// = 152, and kQRScale must be the scale the image was made with, here 8 pixels per module.
InvitationQRCodeTile::InvitationQRCodeTile(QImage image, QWidget* parent)
    : QWidget(parent), image_(std::move(image)) {
    const int side =
        foundation::qrCodeSideAtLeast(image_, InvitationCard::kQRScale, kImageSide + 2 * kPadding);
    setFixedSize(side, side);
}

void InvitationQRCodeTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(tile, Qt::white);
    // The white tile is part of the quiet zone: the code may use all of it, at whole pixels per
    // module.
    foundation::drawQRCodeImage(painter, image_, InvitationCard::kQRScale, QRectF(rect()));
}

InvitationCard::InvitationCard(const foundation::LocalizationStore& localization, QWidget* parent)
    : QWidget(parent), localization_(localization) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    title_ = new QLabel;
    title_->setObjectName(QStringLiteral("invitationTitle"));
    title_->setFont(fontOfSize(font(), 15, QFont::DemiBold));
    help_ = new QLabel;
    help_->setObjectName(QStringLiteral("invitationHelp"));
    help_->setFont(fontOfSize(font(), 13));
    help_->setWordWrap(true);
    help_->setForegroundRole(QPalette::PlaceholderText);
    refresh_ = new QLabel;
    refresh_->setObjectName(QStringLiteral("invitationRefresh"));
    refresh_->setFont(fontOfSize(font(), 12));
    refresh_->setWordWrap(true);
    refresh_->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(title_);
    texts->addWidget(help_);
    texts->addWidget(refresh_);
    row->addLayout(texts, 1);
    // Fills the labels, so it must follow their creation. tile_ is still null here, and no code
    // shows until setLink() is called.
    retranslate();
}

std::optional<QImage> InvitationCard::qrCodeImage(const std::optional<std::string>& link,
                                                  int scale) {
    // An empty link counts as no link, so it is never encoded.
    if (!link || link->empty()) {
        return std::nullopt;
    }
    return foundation::makeQRCodeImage(*link, scale);
}

void InvitationCard::setLink(const std::optional<std::string>& link) {
    delete tile_;
    // Cleared at once, since there may be no new image and retranslate() and qrCodeTile() would
    // then use a deleted tile.
    tile_ = nullptr;
    if (auto image = qrCodeImage(link)) {
        tile_ = new InvitationQRCodeTile(std::move(*image));
        tile_->setObjectName(QStringLiteral("invitationQRCode"));
        tile_->setAccessibleName(q(localization_.string("connection.phone.qr_accessibility")));
        // The cast holds because the constructor installs a QHBoxLayout on the card. Index 0 puts
        // the tile before the texts.
        static_cast<QHBoxLayout*>(layout())->insertWidget(0, tile_, 0, Qt::AlignVCenter);
    }
}

void InvitationCard::retranslate() {
    title_->setText(q(localization_.string("connection.phone.qr_title")));
    help_->setText(q(localization_.string("connection.phone.qr_help")));
    refresh_->setText(q(localization_.string("connection.phone.qr_refresh")));
    if (tile_) {
        tile_->setAccessibleName(q(localization_.string("connection.phone.qr_accessibility")));
    }
}

}  // namespace farvox::settings
