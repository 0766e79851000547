#pragma once

#include <QImage>
#include <QLabel>
#include <QWidget>
#include <optional>
#include <string>

#include "app/foundation/LocalizationStore.h"

namespace farvox::settings {

// The QR code of the phone invitation on its white rounded tile (152 × 152, larger where a long
// link needs it for two pixels per module): the image drawn at the largest whole number of pixels
// per module that the tile holds, centred, with no smoothing.
class InvitationQRCodeTile final : public QWidget {
  public:
    explicit InvitationQRCodeTile(QImage image, QWidget* parent = nullptr);
    const QImage& image() const { return image_; }

    static constexpr int kImageSide = 132;
    static constexpr int kPadding = 10;
    static constexpr double kCornerRadius = 14;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage image_;
};

// The current phone invitation as a QR code beside a title and two help lines. It has no state
// of its own: the page gives it each new invitation's link, and the code is made afresh.
class InvitationCard final : public QWidget {
  public:
    InvitationCard(const foundation::LocalizationStore& localization, QWidget* parent = nullptr);

    // The invitation's deep link; without one (or when it cannot be encoded) only the texts
    // show.
    void setLink(const std::optional<std::string>& link);
    void retranslate();

    // The QR code of the link, each module `scale` × `scale` pixels; none when it cannot be made.
    // Image pixels per module.
    static constexpr int kQRScale = 8;
    static std::optional<QImage> qrCodeImage(const std::optional<std::string>& link,
                                             int scale = kQRScale);
    // The tile shown now, or nullptr.
    InvitationQRCodeTile* qrCodeTile() const { return tile_; }

  private:
    const foundation::LocalizationStore& localization_;
    InvitationQRCodeTile* tile_ = nullptr;
    QLabel* title_;
    QLabel* help_;
    QLabel* refresh_;
};

}  // namespace farvox::settings
