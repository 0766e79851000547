#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "platform/desktop/WindowSystem.h"

namespace farvox::fake {

// An in-memory desktop: a table of windows, front to back, one of which may have the focus.
class FakeWindowSystem final : public desktop::WindowSystem {
  public:
    struct Window {
        desktop::WindowId id = 0;
        std::optional<std::int32_t> processId;
        std::optional<int> layer = desktop::kOrdinaryWindowLayer;
        std::optional<desktop::Rect> bounds;  // also the window's frame
        bool onScreen = true;
    };

    // desktop::WindowSystem
    std::optional<desktop::FrontmostWindow> frontmostWindow() override;
    std::optional<desktop::Rect> windowFrame(desktop::WindowId window) override;
    std::optional<std::vector<desktop::WindowListEntry>> onScreenWindows() override;
    bool isShowingDesktop() override;
    bool setShowingDesktop(bool showing) override;
    bool activateWindow(desktop::WindowId window) override;
    bool canShowDesktop() override;

    // Script. Activating a window of the table gives it the focus and moves it to the front.
    void setWindows(std::vector<Window> windows);
    void setFrontmost(std::optional<desktop::WindowId> window);
    void setWindowListReadable(bool readable);
    void setShowingDesktopState(bool showing);
    void setRefusesRequests(bool refuses);
    // A desktop that lets no program show it (as on Wayland): the request always fails.
    void setCanShowDesktop(bool can);

    // Record: the requests made, in order ("show_desktop 1", "activate 7").
    std::vector<std::string> requests() const;

  private:
    const Window* find(desktop::WindowId id) const;

    mutable std::mutex mutex_;
    std::vector<Window> windows_;
    std::optional<desktop::WindowId> frontmost_;
    bool listReadable_ = true;
    bool showingDesktop_ = false;
    bool refusesRequests_ = false;
    bool canShowDesktop_ = true;
    std::vector<std::string> requests_;
};

}  // namespace farvox::fake
