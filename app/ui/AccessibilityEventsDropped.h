#pragma once

namespace farvox::ui {

// While one lives, the program's accessibility events go nowhere. For widgets made only to be
// compared and thrown away (a page drawn afresh, whose live widgets take over what changed): an
// assistive technology told of them would ask about objects that are already gone.
class AccessibilityEventsDropped {
  public:
    AccessibilityEventsDropped();
    ~AccessibilityEventsDropped();
    AccessibilityEventsDropped(const AccessibilityEventsDropped&) = delete;
    AccessibilityEventsDropped& operator=(const AccessibilityEventsDropped&) = delete;
};

}  // namespace farvox::ui
