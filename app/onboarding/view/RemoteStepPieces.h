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

// A QR code on its white rounded tile: the picture drawn without smoothing into a `side` ×
// `side` square, `padding` pixels inside the tile's edge.
class QRCodeTile final : public QWidget {
  public:
    QRCodeTile(QImage image, int side, int padding, QWidget* parent = nullptr);
    const QImage& image() const { return image_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage image_;
    int side_;
    int padding_;
};

}  // namespace farvox::onboarding::view
