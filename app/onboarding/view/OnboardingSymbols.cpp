#include "app/onboarding/view/OnboardingStepViews.h"

namespace farvox::onboarding::view {

const std::vector<std::string>& onboardingSymbolNames() {
    // Every name a piece of the window draws; add a piece's names here with the piece.
    static const std::vector<std::string> names{
        // The window and the shared parts.
        "chevron.right", "arrow.left", "checkmark.circle.fill", "circle",
        "exclamationmark.triangle.fill", "arrow.triangle.2.circlepath.circle.fill",
        // Welcome and complete.
        "waveform", "rectangle.and.hand.point.up.left", "checkmark.shield", "mic.fill",
        "button.programmable", "gearshape",
        // Voice tool and its guide.
        "quote.bubble.fill", "message.fill", "waveform.badge.mic", "ellipsis.circle.fill",
        "mic.badge.xmark", "keyboard.badge.ellipsis", "exclamationmark.circle.fill",
        // Remote availability and control method.
        "appletvremote.gen4.fill", "iphone.and.arrow.forward", "iphone", "safari.fill",
        // Permissions.
        "antenna.radiowaves.left.and.right", "keyboard", "hand.point.up.left", "network",
        // Audio.
        "waveform.badge.magnifyingglass", "speaker.wave.2",
        // Side panel.
        "checkmark",
        // Remote step, its side panels, voice test and recovery card.
        "1.circle.fill", "2.circle.fill", "dot.radiowaves.left.and.right", "arrow.up.right.square",
        "iphone.radiowaves.left.and.right", "iphone.gen3.radiowaves.left.and.right", "iphone.gen3",
        "qrcode.viewfinder", "wifi.exclamationmark", "waveform.circle.fill",
        "wrench.and.screwdriver.fill", "doc.on.doc"};
    return names;
}

}  // namespace farvox::onboarding::view
