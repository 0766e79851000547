#pragma once

// What the remote step's contents and the side panel's phone and web-remote panels share.

#include <QImage>
#include <QWidget>
#include <string>

#include "app/onboarding/view/OnboardingComponents.h"
#include "app/onboarding/view/OnboardingStepViews.h"

namespace farvox::onboarding::view {

// The card of the first button seen on the step: waiting (with the caller's detail) until one
// arrives.
Card* makeRemoteButtonCard(const OnboardingViewContext& context,
                           const std::string& waitingDetailKey, QWidget* parent);

// A QR code (a picture at `scale` pixels per module) on its white rounded tile of `side` plus
// `padding` on each edge (larger where the code needs it for two pixels per module): the tile is
// part of the quiet zone, so the code is drawn centred at the largest whole number of pixels per
// module the tile holds, without smoothing.
class QRCodeTile final : public QWidget, public TakesLook {
  public:
    QRCodeTile(QImage image, int scale, int side, int padding, QWidget* parent = nullptr);
    const QImage& image() const { return image_; }
    bool takeLook(const QWidget& fresh) override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage image_;
    int scale_;
};

}  // namespace farvox::onboarding::view
