#pragma once

#include "ParlivoAI/PolishFieldAccess.h"

namespace farvox::desktop {
class AccessibilityReader;
class ApplicationCatalog;
}  // namespace farvox::desktop

namespace farvox::ai {

// The focused field of the desktop through its accessibility: the frontmost application from the
// application catalog, the field from the reader's focused element. An element is named by the
// identity the reader gives the focused element, and it answers only while it has the focus: a
// field the user has left reads as gone, which the coordinator takes as a changed target anyway.
// Its text may be set when it is editable and does not hide its contents; its selection when it
// has a text and a selection or caret. Thread-safe as the reader and the catalog are.
class AccessibilityPolishFieldAccess final : public PolishFieldAccess {
  public:
    AccessibilityPolishFieldAccess(desktop::AccessibilityReader& reader,
                                   desktop::ApplicationCatalog& applications);

    std::optional<PolishApplication> frontmostApplication() override;
    std::optional<std::string> focusedElement(std::int32_t processId) override;
    std::optional<std::string> role(const std::string& element) override;
    std::optional<std::string> subrole(const std::string& element) override;
    std::optional<std::string> value(const std::string& element) override;
    std::optional<Utf16Range> selectedRange(const std::string& element) override;
    bool isSelectedRangeSettable(const std::string& element) override;
    bool isSelectedTextSettable(const std::string& element) override;
    bool setSelectedRange(const std::string& element, Utf16Range range) override;
    bool setSelectedText(const std::string& element, const std::string& text) override;

  private:
    desktop::AccessibilityReader& reader_;
    desktop::ApplicationCatalog& applications_;
};

}  // namespace farvox::ai
