/*
 * Remembers the result for the latest link, a failed encoding included, so asking again for that
 * link does no work.
 */
#include "app/onboarding/view/QRCodePicture.h"

#include "app/foundation/QRCodeImage.h"

namespace farvox::onboarding::view {

const std::optional<QImage>& QRCodePicture::image(const std::string& link) {
    if (link_ != link) {
        link_ = link;
        image_ = foundation::makeQRCodeImage(link, scale_);
        ++made_;
    }
    return image_;
}

}  // namespace farvox::onboarding::view
