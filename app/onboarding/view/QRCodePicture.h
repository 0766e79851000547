#pragma once

#include <QImage>
#include <optional>
#include <string>

namespace farvox::onboarding::view {

// The QR code of a link as a picture at a fixed scale (pixels per module), made again only when
// the link changes; none when the link cannot be encoded.
class QRCodePicture {
  public:
    // The phone invitation is drawn at 8 pixels per module, the web remote's join link at 10.
    static constexpr int kInvitationScale = 8;
    static constexpr int kJoinLinkScale = 10;

    explicit QRCodePicture(int scale) : scale_(scale) {}

    const std::optional<QImage>& image(const std::string& link);
    // How many pictures were made so far.
    int madeCount() const { return made_; }

  private:
    int scale_;
    std::optional<std::string> link_;
    std::optional<QImage> image_;
    int made_ = 0;
};

}  // namespace farvox::onboarding::view
