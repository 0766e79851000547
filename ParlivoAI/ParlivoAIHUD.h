#pragma once

#include <cstdint>
#include <memory>

#include "platform/core/Scheduler.h"

class QWidget;

namespace farvox::ai {

class ParlivoAIFeature;

// A rectangle with y growing upwards (the frame of a screen's visible area as placement thinks
// of it).
struct PanelRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const PanelRect&, const PanelRect&) = default;
};

inline constexpr double kPanelWidth = 330;
inline constexpr double kPanelHeight = 80;

// The card's frame in a visible frame (y up): centred, 12 above the bottom edge, never outside
// the left or bottom edge.
PanelRect panelFrame(const PanelRect& visibleFrame);
// The same in a top-left-origin frame (y down), as Qt gives a screen's available geometry.
PanelRect panelFrameTopLeft(const PanelRect& availableGeometry);

// The floating card shown while a polish request runs: frameless, on top, never activated and
// transparent for input, so the field being polished keeps the focus. Fades in over 0.14 s and
// out over 0.18 s; every step of a fade and its end run on the given scheduler.
class ParlivoAIHUDController {
  public:
    ParlivoAIHUDController(ParlivoAIFeature& feature, core::Scheduler& scheduler);
    ~ParlivoAIHUDController();

    void setVisible(bool visible);
    void hideImmediately();

    QWidget& panel();
    double opacity() const;
    bool isPanelVisible() const;

  private:
    void show();
    void fade(double from, double to, core::Duration duration, std::uint64_t generation,
              bool orderOutAtEnd);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace farvox::ai
