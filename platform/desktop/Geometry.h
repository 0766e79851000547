#pragma once

namespace farvox::desktop {

// A point on the desktop in root-window pixels, x to the right and y down from the top left
// corner of the whole screen area.
struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// A rectangle in the same coordinates; (x, y) is its top left corner.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    Point centre() const { return {midX(), midY()}; }
    // Both sides above 0.
    bool hasArea() const { return width > 0 && height > 0; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace farvox::desktop
